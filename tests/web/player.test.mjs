// The module player on the page, in headless Chromium or Firefox: the song's duration and its end are
// amdplay's, its keys (space pauses, esc stops) and buttons, the example module, and
// the URL that says what plays.
//
// Environment: as page.test.mjs (WEB_SITE, NATIVE_BUILD).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launch, open, sleep, drop, waitStatus } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.WEB_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.NATIVE_BUILD || path.join(root, 'build'));
const tune = fs.readFileSync(path.join(native, 'advert_tune.amd'));

let server;
let browser;
before(async () => {
  server = await serve(site);
  browser = await launch(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// A short song: the advert's tune cut to its first order, which then comes round again.
const short = Buffer.from(tune);
short[932] = 1;

// One play-through as amdplay --info measures it, in ms.
function nativeDuration(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dos-pc-module-'));
  const file = path.join(dir, 'm.amd');
  fs.writeFileSync(file, bytes);
  const r = spawnSync(path.join(native, 'tools/amdplay/amdplay'), ['--info', '--json', file], { encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout)[0].duration_s * 1000;
}

const position = (page) => page.evaluate(() => ({ ...window.dosPage.song }));

test('a dropped module: amdplay\'s duration, space pauses, the song ends at its end, play plays it again, esc stops', { timeout: 90000 }, async () => {
  const want = nativeDuration(short);
  const { page, problems } = await open(browser, server.url + '?program=amdplay');
  await page.click('#screen');
  await drop(page, 'short.amd', short);
  await page.waitForFunction(() => window.dosPage.song && window.dosPage.song.ms > 500, { timeout: 20000, polling: 50 });
  const song = await position(page);
  assert.ok(Math.abs(song.durationMs - want) < 0.5, `duration ${song.durationMs} ms, amdplay says ${want} ms`);
  assert.match(await page.$eval('#song-time', (e) => e.textContent), new RegExp('/ ' + Math.floor(want / 60000) + ':0' + Math.floor(want / 1000)));
  // Space holds it: the position stays, no sound is missed (no underrun).
  await page.keyboard.press(' ');
  await sleep(300);
  const held = await position(page);
  await sleep(1000);
  assert.equal((await position(page)).ms, held.ms, 'the song moved on while paused');
  await page.keyboard.press(' ');
  // It ends by itself where amdplay ends it, the bar full.
  const startedAgain = Date.now();
  await waitStatus(page, /amdplay ended/, want + 10000);
  const end = await page.evaluate(() => ({
    song: { ...window.dosPage.song }, bar: document.getElementById('song-bar').value, stats: window.dosPage.stats,
  }));
  assert.ok(end.song.ms < want && end.song.ms > want - 1000, `last row at ${end.song.ms} ms of ${want}`);
  assert.ok(Date.now() - startedAgain >= want - held.ms - 1500, 'it ended early');
  assert.equal(end.bar, 1);
  assert.equal(end.stats.underruns, 0);
  // The keys are the browser's again; play plays it again from the start, and esc stops it.
  await page.click('#play');
  await page.waitForFunction(() => window.dosPage.running && window.dosPage.song && window.dosPage.song.ms > 200,
    { timeout: 10000, polling: 50 });
  await page.keyboard.press('Escape');
  await waitStatus(page, /amdplay: stopped/);
  assert.equal(await page.evaluate(() => window.dosPage.running), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('URL state: the buttons say what runs, ?module=URL plays a module from a link', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert');
  await page.waitForFunction(() => window.dosPage.stats.frames > 5, { timeout: 20000, polling: 100 });
  await page.click('nav [data-program="noter"]');
  await page.waitForFunction(() => window.dosPage.program === 'noter', { timeout: 10000, polling: 100 });
  // (The address the page shows, as it says it: puppeteer's page.url() over WebDriver BiDi misses
  // history.replaceState.)
  const address = () => page.evaluate(() => location.href);
  assert.equal(new URL(await address()).searchParams.get('program'), 'noter');
  // The example: the advert's tune beside the page, as a link that plays it.
  await page.click('nav [data-program="amdplay"]');
  await page.waitForFunction(() => window.dosPage.song && window.dosPage.song.ms > 0, { timeout: 20000, polling: 100 });
  const link = await address();
  assert.deepEqual(Object.fromEntries(new URL(link).searchParams), { program: 'amdplay', module: 'advert_tune.amd' });
  assert.equal(await page.$eval('#song-name', (e) => e.textContent), 'smoke rising');
  await page.goto(link);
  await page.waitForFunction(() => window.dosPage.song && window.dosPage.song.ms > 0, { timeout: 20000, polling: 100 });
  assert.equal(await page.evaluate(() => window.dosPage.program), 'amdplay');
  // A dropped file is the visitor's own: it leaves no module in the URL.
  await drop(page, 'short.amd', short);
  await page.waitForFunction(() => !new URL(location.href).searchParams.has('module'), { timeout: 10000, polling: 100 });
  assert.deepEqual(problems, []);
  // A link to nothing: one line that names it.
  await page.goto(server.url + '?module=nowhere/missing.amd');
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000, polling: 100 });
  assert.match(await page.$eval('#message', (e) => e.textContent), /nowhere\/missing\.amd.*404/);
  await page.close();
});
