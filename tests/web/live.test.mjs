// The live page as a visitor meets it, in headless Chromium or Firefox: each finished frame reaches the
// canvas at an animation frame of its own, the sound stays with the picture (also with the CPU
// throttled), the browser's own keys stay the browser's, a click or a tap starts the sound and
// is a key, the page fits a phone on its side, whole-number scaling, Pause and the snapshot.
//
// Environment: as page.test.mjs (WEB_SITE, NATIVE_BUILD).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  serve, launch, open, sleep, holdSoundUntilGesture, countCanvasPuts, waitStatus, allowDownloads, tap, inFirefox,
} from './support.mjs';
import { readIndexedPng } from './png.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.WEB_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.NATIVE_BUILD || path.join(root, 'build'));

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

const framesUp = (page, n) => page.waitForFunction((n) => window.dosPage.stats.frames >= n, { timeout: 30000, polling: 100 }, n);

// Headless Chromium and Firefox draw at 60 Hz. noter's mode refreshes at 59.95 Hz: every frame gets one
// animation frame of its own (a frame twice every 20 s or so, as the two rates drift apart).
// advert's 70 Hz mode: a new picture at every animation frame, the rest never shown.
// The status line counts what was shown (advert computes 70 frames a second); a second of a
// busy machine may show a few fewer. Painting each frame as it comes instead shows about 81 %
// of noter's frames once and 90 % new pictures of advert's; a loaded host has shown 95 %.
const frameCases = [
  { program: 'noter', once: 0.93, newAtAnimationFrame: 0.93, shownPerS: [50, 61] },
  { program: 'advert', once: null, newAtAnimationFrame: 0.95, shownPerS: [50, 61] },
];
for (const c of frameCases) {
  test(`${c.program}: the newest finished frame at each animation frame, counted as shown`, { timeout: 90000 }, async () => {
    const { page, problems } = await open(browser, server.url + '?program=' + c.program, countCanvasPuts);
    await page.click('#screen');
    await page.waitForFunction(() => window.dosPage.stats.shownPerS.length >= 2, { timeout: 30000, polling: 100 });
    await page.evaluate(() => { window.putsPerAnimationFrame.length = 0; window.dosPage.paints.length = 0; });
    await sleep(4000);
    const r = await page.evaluate(() => ({
      puts: window.putsPerAnimationFrame.slice(1), paints: window.dosPage.paints.slice(1),
      shownPerS: window.dosPage.stats.shownPerS.slice(-3), status: document.getElementById('status').textContent,
    }));
    // At the canvas: one picture per animation frame, never two (a picture painted over unseen).
    assert.ok(r.puts.length > 200, `${r.puts.length} animation frames in 4 s`);
    assert.equal(r.puts.filter((n) => n > 1).length, 0, 'animation frames with more than one picture put');
    const fresh = r.puts.filter((n) => n === 1).length / r.puts.length;
    assert.ok(fresh >= c.newAtAnimationFrame, `a new picture at only ${(fresh * 100).toFixed(1)} % of animation frames`);
    if (c.once !== null) {
      // Which computed frame was on the screen at each animation frame: each one exactly once.
      const times = new Map();
      for (const p of r.paints) times.set(p.seq, (times.get(p.seq) || 0) + 1);
      const first = r.paints[0].seq, last = r.paints[r.paints.length - 1].seq;
      let once = 0;
      for (let s = first; s <= last; s++) if (times.get(s) === 1) once++;
      assert.ok(once / (last - first + 1) >= c.once, `${once} of ${last - first + 1} frames shown exactly once`);
    }
    // The status line counts the frames shown.
    for (const perS of r.shownPerS) assert.ok(perS >= c.shownPerS[0] && perS <= c.shownPerS[1], `${perS} frames/s shown`);
    const said = Number(/([0-9.]+) frames\/s shown/.exec(r.status)?.[1]);
    assert.ok(said >= c.shownPerS[0] && said <= c.shownPerS[1], r.status);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

// The page's own measure of the offset: the emulated moment of the picture on the screen
// against the one the speakers give out (from the audio context's output timestamp).
for (const throttle of [1, 4]) {
  const skip = throttle > 1 && inFirefox && 'Firefox has no CPU throttling (a DevTools protocol command of Chromium)';
  test(`advert: the sound stays within 40 ms of the picture without underruns (CPU ${throttle}x slower)`, { timeout: 90000, skip }, async () => {
    const { page, problems } = await open(browser, server.url + '?program=advert');
    if (throttle > 1) {
      const cdp = await page.createCDPSession();
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
    }
    await framesUp(page, 10);
    await page.click('#screen');
    await page.waitForFunction(() => window.dosPage.stats.offsetMs.length >= 2, { timeout: 20000, polling: 100 });
    const start = await page.evaluate(() => ({ underruns: window.dosPage.stats.underruns, n: window.dosPage.stats.offsetMs.length }));
    await sleep(6000);
    const end = await page.evaluate(() => ({ ...window.dosPage.stats, status: document.getElementById('status').textContent }));
    const offsets = end.offsetMs.slice(start.n);
    assert.ok(offsets.length >= 3, `${offsets.length} offsets measured in 6 s`);
    for (const o of offsets) assert.ok(Math.abs(o) <= 40, `offsets ${offsets.map((x) => x.toFixed(1))}`);
    assert.equal(end.underruns - start.underruns, 0, 'underruns');
    const said = /sound (?:(\d+) ms (behind|ahead of)|with) the picture/.exec(end.status);
    assert.ok(said, end.status);
    assert.ok(Number(said[1] || 0) <= 40, end.status);
    console.log(`advert, CPU ${throttle}x: offsets ${offsets.map((x) => x.toFixed(1)).join(' ')} ms, ` +
                `${end.queuedMs.toFixed(0)} ms queued`);
    assert.deepEqual(problems, []);
    await page.close();
  });
}

test('keys: the browser keeps its own, the program gets the rest until it ends, then the browser all', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=noter', async (p) => {
    await p.evaluateOnNewDocument(() => {
      window.lastPrevented = {};
      window.addEventListener('keydown', (e) => { window.lastPrevented[e.key] = e.defaultPrevented; if (['F5', 'F1'].includes(e.key)) e.preventDefault(); });
    });
  });
  await framesUp(page, 5);
  const browserKeys = ['F1', 'F5', 'F11', 'F12', 'Tab'];
  const programKeys = ['ArrowDown', 'a', 'Enter', ' '];
  const pressAll = async (keys) => {
    const out = {};
    for (const k of keys) {
      await page.focus('#screen');
      await page.keyboard.press(k);
      out[k] = await page.evaluate((k) => window.lastPrevented[k], k);
    }
    return out;
  };
  const running = await pressAll([...browserKeys, ...programKeys]);
  for (const k of browserKeys) assert.equal(running[k], false, `${k} prevented while noter runs`);
  for (const k of programKeys) assert.equal(running[k], true, `${k} not taken while noter runs`);
  // The space paused the typing; the next one lets it go on, and esc ends it.
  await page.keyboard.press(' ');
  await page.keyboard.press('Escape');
  await waitStatus(page, /noter ended/);
  assert.deepEqual(await page.evaluate(() => window.dosPage.keys), ['down', 'a', 'enter', 'space', 'space', 'esc']);
  const ended = await pressAll([...browserKeys, ...programKeys, 'Escape']);
  for (const [k, prevented] of Object.entries(ended)) assert.equal(prevented, false, `${k} prevented after noter ended`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('focus: Tab goes through the programs, the picture, then the controls, in the order shown', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert');
  await framesUp(page, 5);
  const order = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.dataset.program || document.activeElement.id || document.activeElement.dataset.key));
  }
  assert.deepEqual(order, ['noter', 'advert', 'amdplay', 'screen', 'esc', 'space', 'enter', 'pause']);
  // Enter on a focused button is the button's, not the program's.
  await page.keyboard.press('Enter');
  assert.equal(await page.$eval('#pause', (b) => b.getAttribute('aria-pressed')), 'true');
  assert.deepEqual(await page.evaluate(() => window.dosPage.keys), []);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a click on the picture starts the sound and is a key', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=noter', holdSoundUntilGesture);
  await framesUp(page, 5);
  assert.equal(await page.evaluate(() => window.dosPage.stats.audio), 'none');
  await page.click('#canvas');
  await page.waitForFunction(() => window.dosPage.stats.audio === 'running' && window.dosPage.stats.played > 0,
    { timeout: 10000, polling: 100 });
  await page.waitForFunction(() => window.dosPage.keys.length > 0, { timeout: 5000, polling: 100 });
  assert.deepEqual(await page.evaluate(() => window.dosPage.keys), ['enter']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a phone on its side: the page fits, a tap starts the sound and is a key, the on-screen keys', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, 'about:blank', holdSoundUntilGesture);
  await page.setViewport({ width: 844, height: 390, isMobile: true, hasTouch: true, isLandscape: true, deviceScaleFactor: 3 });
  await page.goto(server.url + '?program=noter');
  await framesUp(page, 5);
  const fit = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    const keys = [...document.querySelectorAll('[data-key]')].map((b) => b.getBoundingClientRect());
    return {
      scrollW: document.scrollingElement.scrollWidth, scrollH: document.scrollingElement.scrollHeight,
      w: innerWidth, h: innerHeight, canvas: { top: r.top, bottom: r.bottom, height: r.height, width: r.width },
      keysInView: keys.every((k) => k.bottom <= innerHeight && k.right <= innerWidth && k.width > 0),
    };
  });
  assert.ok(fit.scrollH <= fit.h && fit.scrollW <= fit.w, `page ${fit.scrollW} x ${fit.scrollH} in ${fit.w} x ${fit.h}`);
  assert.ok(fit.canvas.height >= 0.9 * fit.h, `picture ${fit.canvas.width} x ${fit.canvas.height}`);
  assert.ok(fit.canvas.top >= 0 && fit.canvas.bottom <= fit.h);
  assert.ok(fit.keysInView, 'the on-screen keys are in view');
  const box = await (await page.$('#canvas')).boundingBox();
  await tap(page, box.x + box.width / 2, box.y + box.height / 2);
  await page.waitForFunction(() => window.dosPage.stats.audio === 'running', { timeout: 10000, polling: 100 });
  await page.waitForFunction(() => window.dosPage.keys.length >= 1, { timeout: 5000, polling: 100 });
  for (const key of ['space', 'enter', 'esc']) {
    const b = await (await page.$(`[data-key="${key}"]`)).boundingBox();
    await tap(page, b.x + b.width / 2, b.y + b.height / 2);
  }
  await page.waitForFunction(() => window.dosPage.keys.length >= 4, { timeout: 5000, polling: 100 });
  assert.deepEqual(await page.evaluate(() => window.dosPage.keys), ['enter', 'space', 'enter', 'esc']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('whole-number scaling: every pixel of the mode the same whole number of device pixels', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, 'about:blank');
  await page.setViewport({ width: 1280, height: 900, deviceScaleFactor: 1.5 });
  for (const program of ['advert', 'noter']) {
    await page.goto(server.url + '?program=' + program);
    await framesUp(page, 5);
    const look = () => page.evaluate(() => {
      const c = document.getElementById('canvas');
      const r = c.getBoundingClientRect();
      return { w: c.width, h: c.height, dw: r.width * devicePixelRatio, dh: r.height * devicePixelRatio };
    });
    const smooth = await look();
    await page.click('#whole-scale');
    const whole = await look();
    const kx = whole.dw / whole.w, ky = whole.dh / whole.h;
    assert.ok(Number.isInteger(Math.round(kx * 1000) / 1000) && Number.isInteger(Math.round(ky * 1000) / 1000),
      `${program}: ${whole.dw} x ${whole.dh} device pixels for ${whole.w} x ${whole.h}`);
    assert.ok(kx >= 1 && ky >= 1 && whole.dw <= smooth.dw + 0.5 && whole.dh <= smooth.dh + 0.5);
    // Near the 4:3 picture's shape.
    const shape = (whole.dw / whole.dh) / (4 / 3);
    assert.ok(shape > 0.8 && shape < 1.25, `${program}: shape ${shape}`);
    await page.click('#whole-scale');
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// The sound on its way to the speakers, before and after the page's volume: an analyser on
// each side of the last node before the destination.
async function tapSound(page) {
  await page.evaluateOnNewDocument(() => {
    const connect = AudioNode.prototype.connect;
    AudioNode.prototype.connect = function (target, ...rest) {
      const r = connect.call(this, target, ...rest);
      if (target instanceof AudioDestinationNode) {
        window.after = this.context.createAnalyser();
        connect.call(this, window.after);
      } else if (this instanceof AudioWorkletNode) {
        window.before = this.context.createAnalyser();
        connect.call(this, window.before);
      }
      return r;
    };
  });
}
// The ratio of the loudness after the volume to before it, over half a second.
function loudnessRatio(page) {
  return page.evaluate(async () => {
    const a = new Float32Array(2048), b = new Float32Array(2048);
    let sa = 0, sb = 0;
    for (let i = 0; i < 12; i++) {
      window.before.getFloatTimeDomainData(a);
      window.after.getFloatTimeDomainData(b);
      for (let k = 0; k < a.length; k++) { sa += a[k] * a[k]; sb += b[k] * b[k]; }
      await new Promise((r) => setTimeout(r, 40));
    }
    return sa > 0 ? Math.sqrt(sb / sa) : null;
  });
}

test('volume and mute: what reaches the speakers, kept for the next visit', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert', tapSound);
  await framesUp(page, 5);
  await page.click('#screen');
  await page.waitForFunction(() => window.after && window.before && window.dosPage.stats.played > 20000, { timeout: 10000, polling: 100 });
  const setVolume = (v) => page.$eval('#volume', (e, v) => { e.value = v; e.dispatchEvent(new Event('input')); }, v);
  await setVolume(50);
  await sleep(200);
  const half = await loudnessRatio(page);
  assert.ok(Math.abs(half - 0.25) < 0.03, `volume 50: ${half} of the loudness`);
  await page.click('#mute');
  await sleep(200);
  assert.equal(await loudnessRatio(page), 0, 'muted');
  await page.click('#mute');
  await sleep(200);
  assert.ok(Math.abs(await loudnessRatio(page) - 0.25) < 0.03, 'unmuted');
  await page.click('#mute');
  await page.reload();
  await framesUp(page, 5);
  assert.equal(await page.$eval('#volume', (e) => e.value), '50');
  assert.equal(await page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'true');
  await page.click('#mute');
  await setVolume(80);
  assert.deepEqual(problems, []);
  await page.close();
});

// The native headless shot at the same moment: the snapshot's pixels and palette.
function nativeShot(program, ms) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dos-pc-native-'));
  spawnSync(path.join(native, program, program), ['--headless', '--until', String(ms + 100), '--shot', String(ms), '--shot-dir', dir]);
  const png = readIndexedPng(path.join(dir, `shot-${ms}.png`));
  fs.rmSync(dir, { recursive: true, force: true });
  return png;
}

test('Pause holds the machine; the snapshot is the picture on the screen as the window\'s F12 writes it', { timeout: 90000 }, async () => {
  const { page, problems } = await open(browser, server.url + '?program=advert');
  const downloads = await allowDownloads(page);
  await framesUp(page, 60);
  await page.click('#pause');
  await sleep(300);
  const held = await page.evaluate(() => ({ frames: window.dosPage.stats.frames, status: document.getElementById('status').textContent }));
  await sleep(1000);
  assert.equal(await page.evaluate(() => window.dosPage.stats.frames), held.frames, 'frames made while paused');
  await page.click('#snapshot');
  await page.waitForFunction(() => window.dosPage.snapshots.length === 1, { timeout: 5000, polling: 100 });
  const { name, shown } = await page.evaluate(() => ({ name: window.dosPage.snapshots[0].name, shown: window.dosPage.paints.at(-1).ms }));
  const ms = Number(/^advert-(\d+)\.png$/.exec(name)?.[1]);
  assert.equal(ms, Math.floor(shown), `${name}, the frame on the screen is of ${shown} ms`);
  const file = path.join(downloads, name);
  for (let i = 0; i < 50 && !fs.existsSync(file); i++) await sleep(100);
  const got = readIndexedPng(file);
  const want = nativeShot('advert', ms);
  assert.deepEqual([got.width, got.height], [want.width, want.height]);
  assert.ok(got.palette.equals(want.palette), 'palette');
  assert.ok(got.pixels.equals(want.pixels), 'pixels');
  // The Pause key goes on.
  await page.focus('#screen');
  await page.keyboard.press('Pause');
  await page.waitForFunction((n) => window.dosPage.stats.frames > n + 10, { timeout: 5000, polling: 100 }, held.frames);
  assert.match(held.status, /paused/);
  fs.rmSync(file);
  assert.deepEqual(problems, []);
  await page.close();
});
