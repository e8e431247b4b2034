// The web page in headless Chromium or Firefox: the deterministic mode's frames are the native headless
// shots of the same run, pixel for pixel and palette entry for entry, and its digest (bus,
// frames, sound, final state) is the native run's; the keyboard reaches a
// live program; the module player's sound reaches Web Audio; a dropped file that is not a module
// gets its message; a browser that holds sound back until a click gets the prompt. The live
// page as visitors use it is in live.test.mjs, the module player in player.test.mjs, the page
// offline and from the disk in offline.test.mjs.
//
// Environment: WEB_SITE (the built page, default build-web/site), NATIVE_BUILD (the native
// build with noter, advert and the advert's tune, default build), WEB_TEST_BROWSER (chromium,
// the default, or firefox).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launch, open, exactRun, drop, median, holdSoundUntilGesture } from './support.mjs';
import { readIndexedPng } from './png.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.WEB_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.NATIVE_BUILD || path.join(root, 'build'));
const tuneFile = path.join(native, 'advert_tune.amd');

let server;
let browser;
before(async () => {
  for (const f of [path.join(site, 'dos_pc.wasm'), path.join(native, 'noter/noter'), path.join(native, 'advert/advert'), tuneFile])
    assert.ok(fs.existsSync(f), `${f} is missing: build the page (tools/build-web.sh) and the native build first`);
  server = await serve(site);
  browser = await launch(['--autoplay-policy=no-user-gesture-required']);
});
after(async () => {
  await browser?.close();
  await server?.close();
});

// The same run natively: its exit status, its shots and its digest.
function nativeRun(program, { until, keys, shots }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dos-pc-native-'));
  const args = ['--headless', '--until', until, '--shot', shots, '--shot-dir', dir, '--digest', path.join(dir, 'digest')];
  if (keys) args.push('--keys', keys);
  const r = spawnSync(path.join(native, program, program), args, { encoding: 'utf8' });
  const pictures = shots.split(',').map((ms) => ({ ms: Number(ms), ...readIndexedPng(path.join(dir, `shot-${ms}.png`)) }));
  const digest = fs.readFileSync(path.join(dir, 'digest'), 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, stderr: r.stderr, pictures, digest };
}

function firstDifference(a, b) {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
  return -1;
}

const exactCases = [
  // The noter types up to its first key wait and holds there.
  { name: 'noter held at its first key wait', program: 'noter', until: '30000', shots: '2000,9000,29000' },
  // Keys offered at each wait: pages turn, the tune plays on.
  { name: 'noter paging through its key waits', program: 'noter', until: '60000', keys: 'space*40', shots: '20000,45000,59000' },
  { name: 'noter ended by esc', program: 'noter', until: '20000', keys: '@7000:esc', shots: '6000,6990' },
  { name: 'advert at several moments', program: 'advert', until: '20000', shots: '500,3000,8000,13000,19900' },
  { name: 'advert in its closing flight', program: 'advert', until: '20000', keys: '@9000:esc', shots: '9500,11000' },
];

for (const c of exactCases) {
  test(`deterministic run equals the native one: ${c.name}`, { timeout: 180000 }, async () => {
    const query = { program: c.program, until: c.until, shots: c.shots, digest: 'all' };
    if (c.keys) query.keys = c.keys;
    const web = await exactRun(browser, server.url, query);
    const ref = nativeRun(c.program, c);
    assert.deepEqual(web.problems, []);
    assert.equal(web.status, ref.status, `exit status (native stderr: ${ref.stderr})`);
    // Every bus access with its time, every frame and every sample, and the state left behind.
    assert.equal(web.digest, ref.digest);
    assert.equal(web.shots.length, ref.pictures.length);
    for (const want of ref.pictures) {
      const got = web.shots.find((s) => s.ms === want.ms);
      assert.ok(got, `no shot at ${want.ms} ms from the page`);
      assert.deepEqual([got.width, got.height], [want.width, want.height], `size at ${want.ms} ms`);
      const palette = Buffer.from(got.palette, 'base64');
      assert.equal(firstDifference(palette, want.palette), -1, `palette at ${want.ms} ms`);
      const pixels = Buffer.from(got.pixels, 'base64');
      const at = firstDifference(pixels, want.pixels);
      assert.equal(at, -1, `pixel (${at % want.width}, ${Math.floor(at / want.width)}) at ${want.ms} ms`);
    }
  });
}

test('deterministic mode: a bad option is one message and status 2, as natively', { timeout: 180000 }, async () => {
  const web = await exactRun(browser, server.url, { program: 'advert', until: 'soon' });
  assert.equal(web.status, 2);
  assert.equal(web.messages.length, 1);
  assert.match(web.messages[0], /^advert: .*--until/);
  assert.deepEqual(web.problems, []);
});

test('live advert: frames come, the page reports host time per frame, esc ends it', { timeout: 180000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert');
  await page.waitForFunction(() => window.dosPage.stats.fps.length >= 4, { timeout: 30000, polling: 200 });
  const stats = await page.evaluate(() => window.dosPage.stats);
  const shown = await page.$eval('#status', (e) => e.textContent);
  assert.match(shown, /frames\/s shown, [0-9.]+ ms host time per frame/);
  assert.ok(median(stats.fps.slice(1)) > 0);
  console.log(`live advert: median ${median(stats.fps.slice(1)).toFixed(1)} frames/s, ` +
              `${median(stats.msPerFrame.slice(1)).toFixed(2)} ms of host time per frame`);
  await page.keyboard.press('Escape');
  // The closing flight takes a few seconds of its own.
  await page.waitForFunction(() => /advert ended/.test(document.getElementById('status').textContent), { timeout: 30000, polling: 200 });
  assert.deepEqual(problems, []);
  await page.close();
});

// Space holds the noter and the next space lets it go on; esc ends it.
test('live noter: space, Enter and esc reach the program, and esc ends it', { timeout: 180000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=noter');
  await page.waitForFunction(() => window.dosPage.stats.fps.length >= 1, { timeout: 30000, polling: 200 });
  // (The space bar as ' ': puppeteer's keyboard over WebDriver BiDi, Firefox's, knows it by its value.)
  for (const key of [' ', ' ', 'Enter', 'Escape']) await page.keyboard.press(key);
  await page.waitForFunction(() => /noter ended/.test(document.getElementById('status').textContent), { timeout: 20000, polling: 100 });
  assert.deepEqual(await page.evaluate(() => window.dosPage.keys), ['space', 'space', 'enter', 'esc']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the picture is 4:3 with square-edged pixels, on the page and fullscreen', { timeout: 180000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert');
  await page.waitForFunction(() => window.dosPage.stats.fps.length >= 1, { timeout: 30000, polling: 200 });
  const look = () => page.$eval('#canvas', (c) => {
    const r = c.getBoundingClientRect();
    return { ratio: r.width / r.height, width: c.width, height: c.height, rendering: getComputedStyle(c).imageRendering };
  });
  const inPage = await look();
  assert.ok(Math.abs(inPage.ratio - 4 / 3) < 0.01, `ratio ${inPage.ratio}`);
  assert.deepEqual([inPage.width, inPage.height], [320, 200]);
  assert.match(inPage.rendering, /pixelated|crisp-edges/);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'screen', { timeout: 5000, polling: 100 });
  const full = await look();
  assert.ok(Math.abs(full.ratio - 4 / 3) < 0.01, `fullscreen ratio ${full.ratio}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('module player: a dropped module plays, its sound reaches Web Audio without underruns', { timeout: 180000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=amdplay');
  await page.click('#screen');   // the visitor's first click brings the sound
  await drop(page, 'advert_tune.amd', fs.readFileSync(tuneFile));
  await page.waitForFunction(() => window.dosPage.song && window.dosPage.stats.played > 0, { timeout: 20000, polling: 100 });
  const start = await page.evaluate(() => ({
    played: window.dosPage.stats.played, underruns: window.dosPage.stats.underruns, song: { ...window.dosPage.song },
  }));
  await new Promise((r) => setTimeout(r, 10000));
  const end = await page.evaluate(() => ({ ...window.dosPage.stats, song: { ...window.dosPage.song } }));
  assert.equal(end.audio, 'running');
  const seconds = (end.played - start.played) / 49716;
  assert.ok(seconds > 8, `only ${seconds.toFixed(1)} s of sound played in 10 s`);
  assert.equal(end.underruns - start.underruns, 0, 'underruns over the 10 s');
  assert.ok(end.song.order !== start.song.order || end.song.row !== start.song.row, 'the position moved on');
  assert.equal(end.song.length, fs.readFileSync(tuneFile)[932]);
  assert.match(await page.$eval('#song-position', (e) => e.textContent), /order +\d+\/\d+ +pattern +\d+ +row +\d+/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a dropped file that is not a module gets one message and the program keeps running', { timeout: 180000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert');
  await page.waitForFunction(() => window.dosPage.stats.fps.length >= 1, { timeout: 30000, polling: 200 });
  await drop(page, 'notes.txt', Buffer.from('these are not the notes of a module\n'.repeat(100)));
  await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000, polling: 100 });
  const message = await page.$eval('#message', (e) => e.textContent);
  // The visitor's own file name, not the page's path for it.
  assert.match(message, /^notes\.txt: /);
  const before = await page.evaluate(() => window.dosPage.stats.fps.length);
  await page.waitForFunction((n) => window.dosPage.stats.fps.length > n + 1, { timeout: 10000, polling: 200 }, before);
  assert.equal(await page.evaluate(() => window.dosPage.program), 'advert');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a browser that holds sound until a click shows the prompt, and a click starts the sound', { timeout: 180000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert', holdSoundUntilGesture);
  await page.waitForFunction(() => window.dosPage.stats.fps.length >= 2, { timeout: 20000, polling: 100 });
  // No audio context before the visitor's first gesture (a browser warns about each one).
  assert.equal(await page.evaluate(() => window.dosPage.stats.audio), 'none');
  assert.equal(await page.evaluate(() => window.heldContexts), 0);
  assert.equal(await page.$eval('#sound-prompt', (e) => e.hidden), false);
  await page.click('#sound-prompt');
  await page.waitForFunction(() => window.dosPage.stats.audio === 'running', { timeout: 10000, polling: 100 });
  assert.equal(await page.$eval('#sound-prompt', (e) => e.hidden), true);
  assert.equal(await page.evaluate(() => window.heldContexts), 0);
  assert.deepEqual(problems, []);
  await page.close();
});
