// The page's speed in headless Chromium, against the native build on the same machine:
//   - the deterministic mode: emulated time per host time of an advert run, in the page and
//     natively, and their ratio (medians of RUNS runs);
//   - live advert: frames per second and host time per frame, as the page reports them each
//     second (medians over SECONDS seconds).
//
//   node bench/web/page_bench.mjs        (after tools/build-web.sh and the native build;
//                                         tests/web/run.sh installs puppeteer-core)
// Environment: WEB_SITE, NATIVE_BUILD as for the browser test; RUNS (default 5), SECONDS (10).
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launch, open, exactRun } from '../../tests/web/support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.WEB_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.NATIVE_BUILD || path.join(root, 'build'));
const runs = Number(process.env.RUNS || 5);
const seconds = Number(process.env.SECONDS || 10);
const untilMs = 30000;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const server = await serve(site);
const browser = await launch(['--autoplay-policy=no-user-gesture-required']);
try {
  const web = [], nat = [];
  for (let i = 0; i < runs; i++) {
    const r = await exactRun(browser, server.url, { program: 'advert', until: String(untilMs) });
    web.push(untilMs / r.hostMs);
    const t = process.hrtime.bigint();
    spawnSync(path.join(native, 'advert/advert'), ['--headless', '--until', String(untilMs)]);
    nat.push(untilMs / (Number(process.hrtime.bigint() - t) / 1e6));
  }
  console.log(`deterministic advert, ${untilMs / 1000} s: page ${median(web).toFixed(1)}x real time, ` +
              `native ${median(nat).toFixed(1)}x, page/native ${(median(web) / median(nat)).toFixed(2)} (medians of ${runs})`);

  const { page } = await open(browser, server.url + '?program=advert');
  await page.waitForFunction((n) => window.dosPage.stats.fps.length >= n + 1, { timeout: (seconds + 30) * 1000, polling: 250 }, seconds);
  const stats = await page.evaluate(() => window.dosPage.stats);
  const fps = stats.fps.slice(1), ms = stats.msPerFrame.slice(1);
  console.log(`live advert, ${fps.length} s: ${median(fps).toFixed(1)} frames/s, ` +
              `${median(ms).toFixed(2)} ms of host time per frame (median; worst second ${Math.max(...ms).toFixed(2)})`);
} finally {
  await browser.close();
  await server.close();
}
