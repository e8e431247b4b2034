// The page: runs noter, advert or the module player on the emulated PC (dos_pc.js, built from
// web/host), shows the picture on the canvas, plays the sound through Web Audio and hands the
// keys over.
//
// URL parameters:
//   program=noter|advert|amdplay   what runs first (default advert)
//   module=URL                     the module player plays the module at URL (relative to the
//                                  page; advert_tune.amd is the example beside it)
//   opl=NAME                       the OPL2 emulator (nuked, woody, mame, ken, none)
//   sound=MS                       the sound queued ahead of the speakers (default 40)
//   until=MS                       the deterministic mode: the clock runs unpaced, without
//                                  sound, until MS ms of emulated time (as --headless --until)
//   keys=LIST, shots=MS,MS...      with until: the scripted keys and the moments of the shots,
//                                  as the launcher's --keys and --shot
//   digest=PARTS                   with until: the run's digest (as --digest-parts PARTS;
//                                  "all" for every part), the text of the native digest file
// What a deterministic run produced is in window.dosPage.exact once its `done` is true: the
// exit status, the messages, each shot as base64 palette indices and 8-bit RGB palette, and the
// digest; hostMs is the host time the run took.
//
// The live picture: the host hands over every finished frame with its emulated time; once per
// animation frame the page paints the newest frame whose time has come. With sound, that time
// is the moment of the emulated PC that the speakers give out (from the worklet's reports and
// the context's output timestamp), so that picture and sound stay together; without it, the
// host's pacing clock a little behind. The sound-to-picture offset is measured at every
// animation frame and shown.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const $ = (id) => document.getElementById(id);
  const canvas = $('canvas');
  const screenBox = $('screen');
  const messageLine = $('message');
  const statusLine = $('status');
  const prompt = $('sound-prompt');
  const songBox = $('song');
  const moduleInput = $('module-file');

  const sampleRate = 49716;          // the OPL2's own rate
  const exact = params.has('until');
  const soundAheadMs = Math.max(5, Math.min(500, Number(params.get('sound')) || 40));
  const programs = ['noter', 'advert', 'amdplay'];

  // What the page shows to a test (and to anyone curious, from the console).
  const page = {
    exact: { done: false, status: null, shots: [], messages: [], digest: null, hostMs: 0 },
    stats: {
      msPerFrame: [], fps: [], shownPerS: [], offsetMs: [], produced: 0, played: 0, underruns: 0,
      queuedMs: 0, audio: 'none', frames: 0, shown: 0,
    },
    paints: [],             // per animation frame: { t, seq, ms } of the frame on the screen
    song: null,
    keys: [],               // the keys handed to the program, by their launcher names
    messages: [],
    snapshots: [],          // { name, bytes (base64) } of each snapshot handed to the visitor
    program: null,
    running: false,
    paused: false,
  };
  window.dosPage = page;

  function showMessage(text) {
    page.messages.push(text);
    messageLine.textContent = text;
    messageLine.hidden = false;
  }
  function clearMessage() { messageLine.hidden = true; messageLine.textContent = ''; }

  function toBase64(bytes) {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  const clock = (ms) => {
    const t = Math.max(0, Math.round(ms / 100));
    return Math.floor(t / 600) + ':' + String(Math.floor(t / 10) % 60).padStart(2, '0') + '.' + (t % 10);
  };

  // Opened from the disk, the browser lets the page load neither its worklet nor its wasm.
  if (location.protocol === 'file:') {
    showMessage('This page must be served over http: run tools/serve-web.sh (or put these files ' +
                'on any web server) and open http://127.0.0.1:8000/ instead of the file.');
    return;
  }

  // ---- offline: the service worker keeps the page's files -----------------------------------
  // (The manifest, which lets a phone keep the page as an app, only over http as well.)
  const manifest = document.createElement('link');
  manifest.rel = 'manifest';
  manifest.href = 'manifest.webmanifest';
  document.head.append(manifest);
  if ('serviceWorker' in navigator && !exact) {
    navigator.serviceWorker.register('service_worker.js').catch(() => {});
  }

  // ---- yielding to the browser --------------------------------------------------------------
  const channel = new MessageChannel();
  const woken = [];
  channel.port1.onmessage = () => { const r = woken.shift(); if (r) r(); };
  function wait(ms) {
    if (ms > 0) return new Promise((r) => setTimeout(r, ms));
    return new Promise((r) => { woken.push(r); channel.port2.postMessage(0); });
  }

  // ---- the sound -----------------------------------------------------------------------------
  const volumeInput = $('volume');
  const muteButton = $('mute');
  try {
    const v = localStorage.getItem('dos-pc-volume');
    if (v !== null) volumeInput.value = v;
    muteButton.setAttribute('aria-pressed', String(localStorage.getItem('dos-pc-muted') === '1'));
  } catch { /* no storage */ }

  const sound = {
    context: null,
    node: null,
    gain: null,
    report: null,       // the worklet's last report, with the output timestamp at its arrival
    sent: 0,            // the samples sent to the worklet
    adjustMs: 0,        // the pacing clock's nudge, keeping the queue at soundAheadMs
    // The context comes with the visitor's first click, tap or key (a browser starts sound
    // only then).
    start() {
      if (this.context) {
        if (this.context.state === 'suspended') this.context.resume().catch(() => {});
        return;
      }
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass || exact) { page.stats.audio = 'unavailable'; return; }
      const ctx = this.context = new AudioContextClass({ sampleRate, latencyHint: 'interactive' });
      const update = () => {
        page.stats.audio = ctx.state;
        prompt.hidden = ctx.state === 'running' || !page.running || !this.node;
      };
      ctx.onstatechange = update;
      update();
      this.gain = ctx.createGain();
      this.gain.connect(ctx.destination);
      this.setVolume();
      ctx.audioWorklet.addModule('sound_worklet.js').then(() => {
        this.node = new AudioWorkletNode(ctx, 'dos-sound', {
          numberOfInputs: 0,
          outputChannelCount: [1],
          processorOptions: {
            prebuffer: Math.round(sampleRate * soundAheadMs / 1000), limit: Math.round(sampleRate * 0.5),
          },
        });
        this.node.port.onmessage = (e) => this.reported(e.data);
        this.node.connect(this.gain);
        update();
        if (ctx.state === 'suspended') ctx.resume().catch(() => {});
      }, (err) => {
        page.stats.audio = 'unavailable';
        showMessage('No sound: ' + err.message);
      });
    },
    setVolume() {
      const muted = muteButton.getAttribute('aria-pressed') === 'true';
      const v = Number(volumeInput.value) / 100;
      if (this.gain) this.gain.gain.value = muted ? 0 : v * v;
    },
    running() { return this.node && this.context.state === 'running'; },
    reported(r) {
      page.stats.played = r.played;
      page.stats.underruns = r.underruns;
      page.stats.queuedMs = r.queued / sampleRate * 1000;
      const ts = this.context.getOutputTimestamp ? this.context.getOutputTimestamp() : null;
      this.report = r.head === null || !ts || !ts.performanceTime ? null : { ...r, ts };
      // The pacing clock runs a little slower while more than the target waits, a little
      // faster while less does.
      if (r.head !== null && page.running && !page.paused) {
        const error = page.stats.queuedMs - soundAheadMs;
        this.adjustMs -= Math.max(-1, Math.min(1, error * 0.02));
      }
    },
    // The emulated time (ms) that the speakers give out at performance time t, or null.
    heardMs(t) {
      const r = this.report;
      if (!r || !this.running()) return null;
      const frameNow = (r.ts.contextTime + (t - r.ts.performanceTime) / 1000) * this.context.sampleRate;
      // The worklet can have played what it held at the report and what came after it (the
      // sound sent since): beyond that it ran dry. (Reports come every 2048 frames; an audio
      // thread that renders ahead in bursts, as Firefox's does, reports a queue shorter than
      // the time until the next report.)
      const since = frameNow - r.frame;
      if (since > r.queued + this.sent - r.received || since < -sampleRate) return null;   // ran dry, or stale
      return (r.head + since) / sampleRate * 1000;
    },
    queue(samples, endMs) {
      page.stats.produced += samples.length;
      if (!this.running()) return;
      const f = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) f[i] = samples[i] / 32768;
      const at = Math.round(endMs * sampleRate / 1000) - samples.length;
      this.sent += f.length;
      this.node.port.postMessage({ samples: f, at }, [f.buffer]);
      // The last sound before the machine holds: running dry after it is no underrun.
      if (page.paused) this.node.port.postMessage('end');
    },
    end() { if (this.node) this.node.port.postMessage('end'); this.report = null; },
    reset() { if (this.node) this.node.port.postMessage('reset'); this.report = null; },
  };
  volumeInput.addEventListener('input', () => {
    sound.setVolume();
    try { localStorage.setItem('dos-pc-volume', volumeInput.value); } catch { /* no storage */ }
  });
  muteButton.addEventListener('click', () => {
    const muted = muteButton.getAttribute('aria-pressed') !== 'true';
    muteButton.setAttribute('aria-pressed', String(muted));
    sound.setVolume();
    try { localStorage.setItem('dos-pc-muted', muted ? '1' : '0'); } catch { /* no storage */ }
  });
  // Any click, tap or key starts the sound (the first one makes the audio context).
  for (const type of ['pointerdown', 'pointerup', 'keydown', 'touchend', 'click'])
    window.addEventListener(type, () => { if (!exact) sound.start(); }, true);

  // ---- the picture ---------------------------------------------------------------------------
  const context2d = canvas.getContext('2d', { alpha: false });
  const frames = [];            // finished frames not yet shown, oldest first
  const spare = [];             // their buffers, for reuse
  let onScreen = null;          // the frame on the canvas
  let frameSeq = 0;
  let lastInterval = 1000 / 70;

  function setCanvasSize(width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      fitCanvas();
    }
  }
  function paint(f) {
    setCanvasSize(f.width, f.height);
    context2d.putImageData(f.image, 0, 0);
    onScreen = f;
  }
  function picture(rgba, width, height, ms, baseMs) {
    page.stats.frames++;
    let image = null;
    while (spare.length && !image) {
      const s = spare.pop();
      if (s.width === width && s.height === height) image = s;
    }
    if (!image) image = new ImageData(width, height);
    image.data.set(rgba);
    const f = { image, width, height, ms, baseMs, seq: ++frameSeq };
    if (exact) { paint(f); return; }
    const prev = frames.length ? frames[frames.length - 1] : onScreen;
    if (prev && ms > prev.ms) lastInterval = ms - prev.ms;
    frames.push(f);
    while (frames.length > 16) recycle(frames.shift());
  }
  function recycle(f) { if (f !== onScreen && spare.length < 20) spare.push(f.image); }
  function blank() {
    frames.length = 0;
    onScreen = null;
    context2d.fillStyle = '#000';
    context2d.fillRect(0, 0, canvas.width, canvas.height);
  }

  // The emulated time whose frame belongs on the screen at animation frame time t, or null.
  // The frame painted now reaches the screen at the next refresh, a refresh later. What the
  // speakers give out is known to a few ms; the frames follow its steady part (the two clocks
  // drift apart only slowly), so that a frame whose time lies near a refresh does not come
  // once early and once late.
  let refreshMs = 1000 / 60;
  let lastAnimationAt = 0;
  let heardLead = null;         // smoothed: emulated time heard minus the browser's time
  function dueMs(t) {
    const heard = sound.heardMs(t + refreshMs);
    if (heard !== null) {
      const lead = heard - t;
      if (heardLead === null || Math.abs(lead - heardLead) > 15) heardLead = lead;
      else heardLead += (lead - heardLead) * 0.02;
      return { ms: t + heardLead, heard, audio: true, slack: lastInterval / 2 };
    }
    heardLead = null;
    const f = frames.length ? frames[frames.length - 1] : onScreen;
    if (!f) return null;
    // Without sound: the pacing clock, 20 ms behind, so that the frame due has been computed.
    return { ms: t + sound.adjustMs - f.baseMs - 20, audio: false };
  }

  let shownThisSecond = 0;
  let secondStart = 0;
  const offsets = [];
  function animationFrame(t) {
    requestAnimationFrame(animationFrame);
    if (lastAnimationAt) refreshMs += (Math.min(50, t - lastAnimationAt) - refreshMs) * 0.05;
    lastAnimationAt = t;
    if (exact || !current) return;
    // Paused, the picture stays as it is (the frames made before the machine held are shown
    // when it goes on).
    const due = page.paused ? null : dueMs(t);
    if (due) {
      // The newest frame whose time has come; those before it were never due at a refresh.
      let pick = -1;
      for (let i = 0; i < frames.length; i++) if (frames[i].ms <= due.ms + (due.slack || 0)) pick = i;
      if (pick >= 0) {
        const old = onScreen;
        paint(frames[pick]);
        if (old) recycle(old);
        for (const f of frames.splice(0, pick)) recycle(f);
        frames.shift();
        page.stats.shown++;
        shownThisSecond++;
      }
      if (due.audio && onScreen) {
        offsets.push(onScreen.ms - due.heard);
        if (offsets.length > 120) offsets.shift();
      }
    }
    if (onScreen) {
      page.paints.push({ t, seq: onScreen.seq, ms: onScreen.ms });
      if (page.paints.length > 3000) page.paints.splice(0, 1000);
    }
    if (!secondStart) secondStart = t;
    if (t - secondStart >= 1000) {
      const perS = shownThisSecond * 1000 / (t - secondStart);
      page.stats.shownPerS.push(perS);
      if (page.stats.shownPerS.length > 600) page.stats.shownPerS.shift();
      if (offsets.length) {
        page.stats.offsetMs.push(median(offsets));
        if (page.stats.offsetMs.length > 600) page.stats.offsetMs.shift();
      }
      shownThisSecond = 0;
      secondStart = t;
      if (current) current.showStatus(perS, offsets.length ? median(offsets) : null);
      offsets.length = 0;
    }
  }
  requestAnimationFrame(animationFrame);
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

  // ---- whole-number scaling ------------------------------------------------------------------
  const wholeBox = $('whole-scale');
  // Each pixel of the mode becomes kx x ky device pixels, whole numbers as large as fit, ky / kx
  // as near the 4:3 picture's pixel shape as they come.
  function fitCanvas() {
    const whole = wholeBox.checked;
    screenBox.classList.toggle('whole', whole);
    if (!whole) { canvas.style.width = canvas.style.height = ''; return; }
    const dpr = window.devicePixelRatio || 1;
    const box = screenBox.getBoundingClientRect();
    const w = canvas.width, h = canvas.height;
    const maxX = Math.max(1, Math.floor(box.width * dpr / w)), maxY = Math.max(1, Math.floor(box.height * dpr / h));
    const shape = (w / h) / (4 / 3);
    let kx = 1, ky = Math.min(maxY, Math.max(1, Math.round(shape)));
    for (let x = maxX; x >= 1; x--) {
      const y = Math.min(maxY, Math.max(1, Math.round(x * shape)));
      if (Math.abs(y / x - shape) / shape <= 0.2) { kx = x; ky = y; break; }
    }
    canvas.style.width = (kx * w / dpr) + 'px';
    canvas.style.height = (ky * h / dpr) + 'px';
  }
  try { wholeBox.checked = localStorage.getItem('dos-pc-whole') === '1'; } catch { /* no storage */ }
  wholeBox.addEventListener('change', () => {
    fitCanvas();
    try { localStorage.setItem('dos-pc-whole', wholeBox.checked ? '1' : '0'); } catch { /* no storage */ }
  });
  window.addEventListener('resize', fitCanvas);
  document.addEventListener('fullscreenchange', fitCanvas);
  fitCanvas();

  // ---- keys ----------------------------------------------------------------------------------
  // The keys a program gets. The function keys, Tab and every combination with Ctrl, Alt or
  // Meta stay the browser's; so does every key once the program has ended, every key typed in
  // a field of the page and Space and Enter on a button.
  const keyNames = {
    Escape: 'esc', ' ': 'space', Enter: 'enter', Backspace: 'backspace',
    ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  };
  const keys = [];
  const controlsKey = (el, key) => {
    if (!el || el === screenBox || !el.closest) return false;
    if (el.closest('input, select, textarea')) return true;
    return (key === ' ' || key === 'Enter') && !!el.closest('button, a, label');
  };
  function sendKey(name) {
    if (!current || !current.live || current.status !== undefined) return false;
    if (current.program === 'amdplay') {
      if (name === 'space') togglePause();
      else if (name === 'esc') stopPlayer();
      else return false;
      return true;
    }
    keys.push(name);
    return true;
  }
  document.addEventListener('keydown', (e) => {
    if (e.altKey && e.key === 'Enter' && !e.ctrlKey && !e.metaKey) { toggleFullscreen(); e.preventDefault(); return; }
    if (e.ctrlKey || e.metaKey || e.altKey || exact) return;
    if (e.key === 'Pause') {
      if (current && current.live && current.status === undefined) { togglePause(); e.preventDefault(); }
      return;
    }
    if (controlsKey(e.target, e.key)) return;
    const name = keyNames[e.key] || (e.key.length === 1 && e.key.charCodeAt(0) > 32 && e.key.charCodeAt(0) < 127 ? e.key : null);
    if (name && sendKey(name)) e.preventDefault();
  });
  // A click or tap on the picture is a key press (Enter: it goes on where a program waits for a
  // key); the buttons below it give Esc, Space and Enter.
  canvas.addEventListener('click', () => { screenBox.focus(); sendKey('enter'); });
  for (const b of document.querySelectorAll('[data-key]'))
    b.addEventListener('click', () => sendKey(b.dataset.key));

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  }
  $('fullscreen').addEventListener('click', toggleFullscreen);

  // ---- Pause and the snapshot ------------------------------------------------------------------
  const pauseButton = $('pause');
  function setPaused(on) {
    page.paused = on;
    pauseButton.setAttribute('aria-pressed', String(on));
    if (on) sound.end();
    if (current) current.showStatus();
  }
  function togglePause() { if (current && current.status === undefined) setPaused(!page.paused); }
  pauseButton.addEventListener('click', togglePause);

  let snapshotWanted = false;
  $('snapshot').addEventListener('click', () => { if (current && current.status === undefined) snapshotWanted = true; });
  // An 8-bit indexed PNG with the full 256-entry palette, as the window's F12 writes it.
  const crcTable = new Uint32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function chunk(type, body) {
    const out = new Uint8Array(12 + body.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
    out.set(body, 8);
    let crc = 0xFFFFFFFF;
    for (let i = 4; i < 8 + body.length; i++) crc = crcTable[(crc ^ out[i]) & 0xFF] ^ (crc >>> 8);
    view.setUint32(8 + body.length, (crc ^ 0xFFFFFFFF) >>> 0);
    return out;
  }
  async function indexedPng(pixels, width, height, rgb) {
    const header = new Uint8Array(13);
    const hv = new DataView(header.buffer);
    hv.setUint32(0, width);
    hv.setUint32(4, height);
    header.set([8, 3, 0, 0, 0], 8);
    const rows = new Uint8Array((width + 1) * height);
    for (let y = 0; y < height; y++) rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    const packed = new Uint8Array(await new Response(new Blob([rows]).stream()
      .pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
    return new Blob([new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
      chunk('PLTE', rgb), chunk('IDAT', packed), chunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }
  async function snapshot(name, pixels, width, height, rgb) {
    const png = await indexedPng(pixels, width, height, rgb);
    const bytes = new Uint8Array(await png.arrayBuffer());
    page.snapshots.push({ name, bytes: toBase64(bytes) });
    const url = URL.createObjectURL(png);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // ---- running a program ---------------------------------------------------------------------
  // Every run gets a fresh instance of the machine: the programs start from their load state.
  // The wasm is compiled while it downloads, from the moment the page loads.
  let compiled = null;
  function compile() {
    if (!compiled) {
      const get = () => fetch('dos_pc.wasm').then((r) => {
        if (!r.ok) throw new Error('dos_pc.wasm: ' + r.status + ' ' + r.statusText);
        return r;
      });
      compiled = (WebAssembly.compileStreaming
        ? get().then((r) => WebAssembly.compileStreaming(r)).catch((e) => {
          // A server that does not say application/wasm: compile the whole file instead.
          if (/dos_pc\.wasm: /.test(e.message)) throw e;
          return get().then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
        })
        : get().then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)));
    }
    return compiled;
  }
  compile().catch(() => {});

  let current = null;   // the run on screen

  class Run {
    constructor(program, args) {
      this.program = program;
      this.args = args;
      this.stopping = false;
      this.finished = new Promise((r) => { this.resolveFinished = r; });
      this.live = !args.includes('--headless');
    }

    async load(file) {
      const module = await compile();
      const host = {
        picture: (rgba, width, height, ms, baseMs) => { if (current === this) picture(rgba, width, height, ms, baseMs); },
        shot: (ms, pixels, width, height, rgb) => page.exact.shots.push({
          ms, width, height, pixels: toBase64(pixels), palette: toBase64(rgb),
        }),
        sound: (samples, endMs) => { if (this.live && current === this) sound.queue(samples, endMs); },
        clockMs: () => performance.now() + sound.adjustMs,
        paused: () => page.paused && current === this,
        snapshotWanted: () => {
          if (!snapshotWanted || !onScreen) return -1;
          snapshotWanted = false;
          return onScreen.ms;
        },
        snapshot: (name, pixels, width, height, rgb) => {
          snapshot(name, pixels, width, height, rgb).catch((e) => showMessage('No snapshot: ' + e.message));
        },
        takeKey: () => {
          const name = keys.shift();
          if (name) page.keys.push(name);
          return name;
        },
        stopRequested: () => this.stopping,
        stats: (msPerFrame, fps, emulatedS) => this.stats(msPerFrame, fps, emulatedS),
        song: (name, length, durationMs) => this.song(name, length, durationMs),
        position: (order, pattern, row, speed, ms) => this.position(order, pattern, row, speed, ms),
        digest: (text) => { page.exact.digest = text; },
        done: (status) => this.done(status),
        wait,
      };
      this.messages = [];
      this.instance = await createDosPc({
        host,
        noInitialRun: true,
        print: (line) => console.log(line),
        printErr: (line) => { this.messages.push(line); showMessage(this.userText(line)); },
        onAbort: (what) => { showMessage(this.program + ' stopped: ' + what); this.done(1); },
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
          return {};
        },
      });
      if (file) {
        this.userName = file.name;
        this.fileName = file.name.replace(/[\/\\]/g, '_') || 'module';
        this.instance.FS.writeFile('/' + this.fileName, file.bytes);
      }
    }

    // A line about the file in the page's file system names the visitor's file instead.
    userText(line) {
      if (!this.fileName) return line;
      return line.split('/' + this.fileName).join(this.userName);
    }

    start() {
      current = this;
      page.program = this.program;
      page.running = true;
      document.body.dataset.program = this.program;
      keys.length = 0;
      setPaused(false);
      if (this.live) sound.reset();
      prompt.hidden = !this.live || sound.running();
      this.startedAt = performance.now();
      const argv = [this.program, ...this.args];
      if (this.fileName) argv.push('/' + this.fileName);
      try {
        this.instance.callMain(argv);
      } catch (e) {
        if (!(e && e.name === 'ExitStatus')) { showMessage(this.program + ' stopped: ' + e); this.done(1); }
      }
      return this.finished;
    }

    stop() { this.stopping = true; return this.finished; }

    done(status) {
      if (this.status !== undefined) return;
      this.status = status;
      if (this.live) sound.end();
      if (exact) {
        page.exact.status = status;
        page.exact.hostMs = performance.now() - this.startedAt;
        page.exact.messages = this.messages;
        page.exact.done = true;
      }
      if (current === this) {
        page.running = false;
        setPaused(false);
        prompt.hidden = true;
        if (this.songInfo && !this.stopping && status === 0) {
          $('song-bar').value = 1;
          this.songInfo.ended = true;
        }
        if (!this.stopping) {
          statusLine.textContent = this.program + ' ended' + (status ? ' (status ' + status + ')' : '') +
            (this.program === 'amdplay' ? '; play plays it again' : '; choose a program above');
        }
      }
      this.resolveFinished(status);
    }

    stats(msPerFrame, fps, emulatedS) {
      const s = page.stats;
      s.msPerFrame.push(msPerFrame);
      s.fps.push(fps);
      if (s.msPerFrame.length > 600) { s.msPerFrame.shift(); s.fps.shift(); }
      this.hostMs = msPerFrame;
      if (this.program === 'amdplay') this.showStatus();
    }

    showStatus(shownPerS, offsetMs) {
      if (current !== this || this.status !== undefined) return;
      if (shownPerS !== undefined) { this.shownPerS = shownPerS; this.offsetMs = offsetMs; }
      const parts = [];
      if (page.paused) parts.push('paused (Pause goes on)');
      if (this.program === 'amdplay' && page.song) {
        parts.push(clock(page.song.ms) + ' of ' + clock(page.song.durationMs) + ' played');
      } else if (this.shownPerS !== undefined) {
        parts.push(this.shownPerS.toFixed(1) + ' frames/s shown');
        if (this.hostMs !== undefined) parts.push(this.hostMs.toFixed(2) + ' ms host time per frame');
      }
      if (this.program !== 'amdplay' && this.offsetMs !== null && this.offsetMs !== undefined && !page.paused) {
        const o = Math.round(this.offsetMs);
        parts.push(o === 0 ? 'sound with the picture' : 'sound ' + Math.abs(o) + ' ms ' + (o > 0 ? 'behind' : 'ahead of') + ' the picture');
      } else if (this.live && !sound.running() && !page.paused) {
        parts.push('no sound yet: click or tap');
      }
      statusLine.textContent = this.program + ': ' + parts.join(', ');
    }

    song(name, length, durationMs) {
      this.songInfo = { name, length, durationMs };
      page.song = { name, length, durationMs, order: 0, pattern: 0, row: 0, speed: 0, ms: 0 };
      $('song-name').textContent = name || '(no song name)';
      $('song-bar').value = 0;
      $('song-time').textContent = clock(0) + ' / ' + clock(durationMs);
      songBox.hidden = false;
    }

    position(order, pattern, row, speed, ms) {
      const s = page.song;
      if (!s) return;
      Object.assign(s, { order, pattern, row, speed, ms });
      $('song-position').textContent = 'order ' + String(order).padStart(3) + '/' + s.length +
        '   pattern ' + String(pattern).padStart(3) + '   row ' + String(row).padStart(2) +
        '   speed ' + speed;
      $('song-bar').value = s.durationMs > 0 ? Math.min(1, ms / s.durationMs) : 0;
      $('song-time').textContent = clock(ms) + ' / ' + clock(s.durationMs);
    }
  }

  // Switches to another program: the running one is switched off first.
  let switching = Promise.resolve();
  function run(program, args, file) {
    switching = switching.then(async () => {
      const next = new Run(program, args);
      try {
        await next.load(file);
      } catch (e) {
        showMessage('The page could not start ' + program + ': ' + e.message);
        return;
      }
      if (file && !checkModule(next, file)) return;
      if (current) await current.stop();
      clearMessage();
      page.song = null;
      songBox.hidden = true;
      blank();
      for (const b of document.querySelectorAll('nav button[data-program]'))
        b.classList.toggle('current', b.dataset.program === program);
      $('player-controls').hidden = program !== 'amdplay';
      $('pc-keys').hidden = program === 'amdplay';
      $('snapshot').disabled = program === 'amdplay';
      next.start();
    });
    return switching;
  }

  // A file that is not a module gets its one line on the page, and what runs keeps running.
  function checkModule(next, file) {
    const check = next.instance.cwrap('web_check_module', 'string', ['string']);
    const why = check('/' + next.fileName);
    if (!why) return true;
    showMessage(next.userText(why));
    return false;
  }

  function liveArgs() {
    const args = [];
    if (params.get('opl')) args.push('--opl', params.get('opl'));
    return args;
  }

  // The URL says what runs, so that it can be shared: ?program=..., and ?module=URL for a
  // module the page fetched (not for a file of the visitor's own).
  function setUrl(program, moduleUrl) {
    const p = new URLSearchParams(location.search);
    p.set('program', program);
    if (moduleUrl) p.set('module', moduleUrl); else p.delete('module');
    history.replaceState(null, '', '?' + p.toString().replace(/%2F/g, '/'));
  }

  // ---- the module player -----------------------------------------------------------------------
  let lastModule = null;
  function playModule(module) {
    lastModule = module;
    setUrl('amdplay', module.url);
    return run('amdplay', liveArgs(), module);
  }
  function playFile(file) {
    file.arrayBuffer().then((buf) => playModule({ name: file.name, bytes: new Uint8Array(buf) }),
      (err) => showMessage(file.name + ': ' + err.message));
  }
  function playUrl(url) {
    const name = decodeURIComponent(url.replace(/[?#].*$/, '').replace(/^.*\//, '')) || 'module';
    return fetch(url).then((r) => {
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      return r.arrayBuffer();
    }).then((buf) => playModule({ name, url, bytes: new Uint8Array(buf) }),
      (err) => showMessage('The module at ' + url + ' could not be fetched: ' + err.message));
  }
  function stopPlayer() {
    if (current && current.program === 'amdplay' && current.status === undefined) {
      current.stop().then(() => { statusLine.textContent = 'amdplay: stopped; play plays it again'; });
    }
  }
  function playAgain() {
    if (current && current.program === 'amdplay' && current.status === undefined) {
      if (page.paused) setPaused(false);
      return;
    }
    if (lastModule) playModule(lastModule); else playUrl('advert_tune.amd');
  }
  $('play').addEventListener('click', playAgain);
  $('stop').addEventListener('click', stopPlayer);
  $('example').addEventListener('click', () => playUrl('advert_tune.amd'));
  $('open-module').addEventListener('click', () => moduleInput.click());
  moduleInput.addEventListener('change', () => {
    if (moduleInput.files.length) playFile(moduleInput.files[0]);
    moduleInput.value = '';
  });

  for (const b of document.querySelectorAll('nav button[data-program]')) {
    b.addEventListener('click', (e) => {
      // With the mouse, the keys go to the picture next; from the keyboard, focus stays put.
      if (e.detail) screenBox.focus();
      if (b.dataset.program === 'amdplay') {
        if (lastModule) playModule(lastModule); else playUrl('advert_tune.amd');
        return;
      }
      setUrl(b.dataset.program);
      run(b.dataset.program, liveArgs());
    });
  }

  // Dropping a file anywhere on the page plays it with the module player.
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const files = e.dataTransfer && e.dataTransfer.files;
    if (!files || !files.length) { showMessage('Drop a module file (AMD) to play it.'); return; }
    if (exact) { showMessage('The deterministic run takes no files.'); return; }
    playFile(files[0]);
  });

  // ---- start ---------------------------------------------------------------------------------
  const moduleUrl = params.get('module');
  const first = params.get('program') || (moduleUrl ? 'amdplay' : 'advert');
  if (!programs.includes(first)) {
    showMessage('No program called "' + first + '" (noter, advert or amdplay).');
  } else if (exact) {
    const args = ['--headless', '--until', params.get('until')];
    if (params.get('keys')) args.push('--keys', params.get('keys'));
    if (params.get('shots')) args.push('--shot', params.get('shots'));
    if (params.get('opl')) args.push('--opl', params.get('opl'));
    if (params.get('digest')) {
      args.push('--digest', 'digest.txt');
      if (params.get('digest') !== 'all') args.push('--digest-parts', params.get('digest'));
    }
    statusLine.textContent = 'deterministic run of ' + first + ' until ' + params.get('until') + ' ms';
    run(first, args);
  } else if (first === 'amdplay') {
    document.body.dataset.program = 'amdplay';
    $('player-controls').hidden = false;
    $('pc-keys').hidden = true;
    if (moduleUrl) playUrl(moduleUrl);
    else statusLine.textContent = 'Drop a module file on the page, open one, or play the example.';
  } else {
    run(first, liveArgs());
  }
})();
