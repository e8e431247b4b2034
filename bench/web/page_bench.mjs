// The page's speed in headless Chromium, against the native build on the same machine:
//   - the deterministic mode: emulated time per host time of an advert run, in the page and
//     natively, and their ratio (medians of RUNS runs);
//   - live advert: frames computed and shown per second, host time per frame and the sound's
//     offset from the picture, as the page reports them each second (medians over SECONDS
//     seconds), with the sound started by a click, at full speed and with the CPU 4x slower.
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

  for (const throttle of [1, 4]) {
    const { page } = await open(browser, server.url + '?program=advert');
    if (throttle > 1) await (await page.createCDPSession()).send('Emulation.setCPUThrottlingRate', { rate: throttle });
    await page.waitForFunction(() => window.dosPage.stats.frames > 0, { timeout: 30000, polling: 100 });
    await page.click('#screen');
    await page.waitForFunction((n) => window.dosPage.stats.offsetMs.length >= n + 1, { timeout: (seconds + 30) * 1000, polling: 250 }, seconds);
    const stats = await page.evaluate(() => window.dosPage.stats);
    const fps = stats.fps.slice(-seconds), ms = stats.msPerFrame.slice(-seconds);
    const shown = stats.shownPerS.slice(-seconds), offset = stats.offsetMs.slice(-seconds);
    console.log(`live advert, CPU ${throttle}x, ${fps.length} s: ${median(fps).toFixed(1)} frames/s computed, ` +
                `${median(shown).toFixed(1)} shown, ${median(ms).toFixed(2)} ms of host time per frame ` +
                `(worst second ${Math.max(...ms).toFixed(2)}), sound ${median(offset).toFixed(1)} ms behind the picture ` +
                `(worst ${Math.max(...offset.map(Math.abs)).toFixed(1)}), ${stats.underruns} underruns`);
    await page.close();
  }
} finally {
  await browser.close();
  await server.close();
}
