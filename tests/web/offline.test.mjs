// The page's files, in headless Chromium or Firefox: once loaded the page works offline (its service
// worker), tools/serve-web.sh sends the precompressed copies and the page compiles the wasm
// while it downloads, and the page opened from the disk says that it must be served over http.
//
// Environment: as page.test.mjs (WEB_SITE).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serve, launch, open, inFirefox } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.WEB_SITE || path.join(root, 'build-web/site'));

let browser;
before(async () => { browser = await launch(['--autoplay-policy=no-user-gesture-required']); });
after(async () => { await browser?.close(); });

const framesUp = (page) => page.waitForFunction(() => window.dosPage.stats.frames > 10, { timeout: 30000, polling: 100 });

test('offline: once loaded, the page reloads and runs without the network', { timeout: 90000 }, async () => {
  const server = await serve(site);
  let up = true;
  try {
    const { page, problems } = await open(browser, server.url + '?program=noter');
    await framesUp(page);
    await page.waitForFunction(async () => !!(await navigator.serviceWorker.getRegistration())?.active, { timeout: 15000, polling: 200 });
    // The first load is not yet under the worker; every file is kept by the time it is ready.
    await page.reload();
    await framesUp(page);
    // Offline as the browser sees it, where it can say so (puppeteer cannot tell Firefox); the
    // server goes away in either.
    if (!inFirefox) await page.setOfflineMode(true);
    await server.close();
    up = false;
    await page.goto(server.url + '?program=advert');
    await framesUp(page);
    assert.equal(await page.evaluate(() => window.dosPage.program), 'advert');
    await page.click('#screen');
    await page.waitForFunction(() => window.dosPage.stats.played > 0, { timeout: 10000, polling: 100 });
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    if (up) await server.close();
  }
});

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => resolve(port)); });
  });
}

test('tools/serve-web.sh sends the precompressed files, and the page runs from them', { timeout: 90000 }, async () => {
  const port = await freePort();
  const server = spawn(path.join(root, 'tools/serve-web.sh'), [String(port), site], { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    await new Promise((resolve, reject) => {
      server.stdout.on('data', (d) => { if (/serve-web: http/.test(d)) resolve(); });
      server.on('exit', (code) => reject(new Error('serve-web.sh exited with ' + code)));
    });
    const { page, problems } = await open(browser, 'about:blank', (p) => p.evaluateOnNewDocument(() => {
      // How the wasm is compiled: while it downloads, or only once the whole file is there.
      window.compiled = [];
      const streaming = WebAssembly.compileStreaming, whole = WebAssembly.compile;
      WebAssembly.compileStreaming = (...a) => { window.compiled.push('streaming'); return streaming(...a); };
      WebAssembly.compile = (...a) => { window.compiled.push('whole'); return whole(...a); };
    }));
    const encodings = {};
    page.on('response', (r) => { encodings[new URL(r.url()).pathname] = r.headers()['content-encoding'] || null; });
    let up = false;
    for (let i = 0; i < 50 && !up; i++) {
      try { await page.goto(`http://127.0.0.1:${port}/?program=advert`); up = true; } catch { await new Promise((r) => setTimeout(r, 100)); }
    }
    await framesUp(page);
    assert.equal(encodings['/dos_pc.wasm'], 'gzip');
    assert.equal(encodings['/page.js'], 'gzip');
    assert.deepEqual(await page.evaluate(() => window.compiled), ['streaming']);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    server.kill();
  }
});

test('opened from the disk: one line says that the page must be served over http', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, pathToFileURL(path.join(site, 'index.html')).href + '?program=advert');
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000, polling: 100 });
  assert.match(await page.$eval('#message', (e) => e.textContent), /must be served over http.*tools\/serve-web\.sh/);
  assert.deepEqual(problems, []);
  await page.close();
});
