// What the browser test and the page benchmark share: a static server for the built page on
// the loopback address, the headless browser (Chromium from PATH, or Firefox ESR with
// WEB_TEST_BROWSER=firefox), and the page's deterministic runs.
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import puppeteer from 'puppeteer-core';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

// Serves the files of `root` on 127.0.0.1 at a free port; resolves to { url, close }.
export function serve(root) {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(root, rel);
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no chromium on PATH (tools/install-deps.sh installs it)');
}

// The browser the tests drive: WEB_TEST_BROWSER=chromium (the default) or firefox.
export const browserName = process.env.WEB_TEST_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(browserName))
  throw new Error(`WEB_TEST_BROWSER=${browserName}: chromium or firefox`);
export const inFirefox = browserName === 'firefox';

export function firefoxPath() {
  for (const name of ['firefox-esr', 'firefox']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* next */ }
  }
  throw new Error('no firefox-esr on PATH (tools/install-deps.sh installs it)');
}

// Chromium's flags that Firefox gets as preferences.
const firefoxPrefsFor = {
  '--autoplay-policy=no-user-gesture-required': { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 },
};

// Firefox plays sound only through a sound server (headless Chromium has a stand-in output of
// its own): a PulseAudio of the browser's own, whose one sink is a null sink that takes the
// sound at the pace of a sound card. It ends with the test process (its shell wrapper reads
// stdin, which closes then). Resolves to the server's address for PULSE_SERVER.
async function soundServer(dir) {
  const socket = path.join(dir, 'pulse-socket');
  const pulse = [
    'pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-target=stderr',
    '--load=module-null-sink sink_name=speakers', `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
  ].map((a) => `'${a}'`).join(' ');
  const server = spawn('sh', ['-c', `${pulse} 2>>"$HOME/pulse.log" & pid=$!; cat >/dev/null; kill $pid; wait $pid`], {
    stdio: ['pipe', 'ignore', 'ignore'], env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir },
  });
  server.unref();
  for (let i = 0; i < 100 && !fs.existsSync(socket); i++) await sleep(50);
  if (!fs.existsSync(socket)) {
    server.stdin.end();
    const log = fs.existsSync(path.join(dir, 'pulse.log')) ? fs.readFileSync(path.join(dir, 'pulse.log'), 'utf8') : '';
    throw new Error('the sound server for Firefox did not start (pulseaudio; tools/install-deps.sh installs it)\n' + log);
  }
  const stop = () => new Promise((r) => { server.on('exit', r); server.stdin.end(); })
    .then(() => fs.rmSync(dir, { recursive: true, force: true }));
  return { address: 'unix:' + socket, stop };
}

// Headless Firefox with a fresh profile, driven over WebDriver BiDi; `extra` as for Chromium.
// Downloads go without asking to `browser.downloads`.
async function launchFirefox(extra) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dos-pc-firefox-'));
  const sound = await soundServer(fs.mkdtempSync(path.join(os.tmpdir(), 'dos-pc-pulse-')));
  const downloads = path.join(profile, 'downloads');
  fs.mkdirSync(downloads);
  const prefs = {
    'browser.download.dir': downloads, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    // Touch events, as on a phone (the tests tap as on one).
    'dom.w3c_touch_events.enabled': 1,
  };
  for (const flag of extra) {
    if (!firefoxPrefsFor[flag]) throw new Error(`${flag}: no Firefox preference for this Chromium flag`);
    Object.assign(prefs, firefoxPrefsFor[flag]);
  }
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: firefoxPath(), headless: true, userDataDir: profile, extraPrefsFirefox: prefs,
      env: { ...process.env, PULSE_SERVER: sound.address },
    });
  } catch (e) {
    await sound.stop();
    throw e;
  }
  browser.downloads = downloads;
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    await sound.stop();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// The headless browser with a fresh profile; `extra` Chromium flags are added (autoplay
// policy, ...). `browser.downloads` is the profile's folder for downloads (allowDownloads).
export async function launch(extra = []) {
  if (inFirefox) return launchFirefox(extra);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'dos-pc-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`, ...extra,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, userDataDir: profile });
  browser.downloads = path.join(profile, 'downloads');
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Opens the page and collects what it logs as errors and uncaught exceptions. `prepare` runs
// on the new tab before the page loads.
export async function open(browser, url, prepare) {
  const page = await browser.newPage();
  if (prepare) await prepare(page);
  const problems = [];
  page.on('pageerror', (e) => problems.push('exception: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console error: ' + m.text()); });
  await page.goto(url);
  return { page, problems };
}

// Runs the page's deterministic mode and returns window.dosPage.exact.
export async function exactRun(browser, base, query, timeoutMs = 120000) {
  const { page, problems } = await open(browser, base + '?' + new URLSearchParams(query));
  await page.waitForFunction(() => window.dosPage && window.dosPage.exact.done, { timeout: timeoutMs, polling: 100 });
  const result = await page.evaluate(() => window.dosPage.exact);
  await page.close();
  return { ...result, problems };
}

export const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Lets the tab save a download without asking, into `browser.downloads` (Firefox's profile
// says so already).
export async function allowDownloads(page) {
  const dir = page.browser().downloads;
  fs.mkdirSync(dir, { recursive: true });
  if (inFirefox) return dir;
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  return dir;
}

// A finger's tap at (x, y) of the viewport. Firefox refuses puppeteer's own tap (a finger
// upright, altitudeAngle pi/2, is an illegal value to it), so it gets the plain tap of WebDriver.
export async function tap(page, x, y) {
  if (!inFirefox) return page.touchscreen.tap(x, y);
  await page.mainFrame().browsingContext.performActions([{
    type: 'pointer', id: 'finger', parameters: { pointerType: 'touch' },
    actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }],
  }]);
}

// Drops a file on the page as a visitor does.
export async function drop(page, name, bytes) {
  await page.evaluate((name, b64) => {
    const bin = atob(b64);
    const data = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) data[i] = bin.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], name));
    document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, Buffer.from(bytes).toString('base64'));
}

// A browser that holds sound back until the visitor clicks, taps or types. Chromium's own
// autoplay flags are not dependable headless (a tab opened by the test sometimes counts as
// activated already), so the tab gets that policy as a stand-in for the audio context: it stays
// suspended, and resume() does nothing, until a trusted gesture has come to this document (the
// events that count as one in Chromium). `window.heldContexts` counts the contexts made before
// any gesture (a browser warns about each).
export async function holdSoundUntilGesture(page) {
  await page.evaluateOnNewDocument(() => {
    let gesture = false;
    window.heldContexts = 0;
    for (const type of ['keydown', 'mousedown', 'pointerdown', 'pointerup', 'touchend', 'click'])
      window.addEventListener(type, (e) => { if (e.isTrusted) gesture = true; }, true);
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(options) {
        super(options);
        this.held = !gesture;
        if (this.held) { window.heldContexts++; super.suspend(); }
      }
      get state() { return this.held ? 'suspended' : super.state; }
      resume() {
        if (!gesture) return new Promise(() => {});
        this.held = false;
        return super.resume().then(() => this.dispatchEvent(new Event('statechange')));
      }
    };
  });
}

// Records, at every animation frame, how many pictures the page put on the canvas since the
// one before: what reaches the screen, counted at the canvas itself.
export async function countCanvasPuts(page) {
  await page.evaluateOnNewDocument(() => {
    window.putsPerAnimationFrame = [];
    let puts = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) { puts++; return put.apply(this, args); };
    const tick = () => {
      window.putsPerAnimationFrame.push(puts);
      puts = 0;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

// Waits until the page's status line matches re.
export function waitStatus(page, re, timeout = 20000) {
  return page.waitForFunction((src) => new RegExp(src).test(document.getElementById('status').textContent),
    { timeout, polling: 100 }, re.source);
}
