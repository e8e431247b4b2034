// The page: runs noter, advert or the module player on the emulated PC (dos_pc.js, built from
// web/host), shows the picture on the canvas, plays the sound through Web Audio and hands
// the keys over.
//
// URL parameters:
//   program=noter|advert|amdplay   what runs first (default advert)
//   opl=NAME                       the OPL2 emulator (nuked, woody, mame, ken, none)
//   until=MS                       the deterministic mode: the clock runs unpaced, without
//                                  sound, until MS ms of emulated time (as --headless --until)
//   keys=LIST, shots=MS,MS...      with until: the scripted keys and the moments of the shots,
//                                  as the launcher's --keys and --shot
//   digest=PARTS                   with until: the run's digest (as --digest-parts PARTS;
//                                  "all" for every part), the text of the native digest file
// What a deterministic run produced is in window.dosPage.exact once its `done` is true: the
// exit status, the messages, each shot as base64 palette indices and 8-bit RGB palette, and the
// digest; hostMs is the host time the run took.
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

  // What the page shows to a test (and to anyone curious, from the console).
  const page = {
    exact: { done: false, status: null, shots: [], messages: [], digest: null, hostMs: 0 },
    stats: { msPerFrame: [], fps: [], produced: 0, played: 0, underruns: 0, audio: 'none' },
    song: null,
    keys: [],               // the keys handed to the program, by their launcher names
    messages: [],
    program: null,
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

  // ---- yielding to the browser --------------------------------------------------------------
  const channel = new MessageChannel();
  const woken = [];
  channel.port1.onmessage = () => { const r = woken.shift(); if (r) r(); };
  function wait(ms) {
    if (ms > 0) return new Promise((r) => setTimeout(r, ms));
    return new Promise((r) => { woken.push(r); channel.port2.postMessage(0); });
  }

  // ---- the picture ---------------------------------------------------------------------------
  const context2d = canvas.getContext('2d', { alpha: false });
  function picture(rgba, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
    context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
  }
  function blank() {
    context2d.fillStyle = '#000';
    context2d.fillRect(0, 0, canvas.width, canvas.height);
  }

  // ---- the sound -----------------------------------------------------------------------------
  const sound = {
    context: null,
    node: null,
    ready: null,
    start() {
      if (this.ready) return this.ready;
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) { page.stats.audio = 'unavailable'; return (this.ready = Promise.resolve(false)); }
      this.context = new AudioContextClass({ sampleRate, latencyHint: 'interactive' });
      const ctx = this.context;
      const update = () => {
        page.stats.audio = ctx.state;
        prompt.hidden = ctx.state !== 'suspended';
      };
      ctx.onstatechange = update;
      update();
      this.ready = ctx.audioWorklet.addModule('sound_worklet.js').then(() => {
        this.node = new AudioWorkletNode(ctx, 'dos-sound', {
          numberOfInputs: 0,
          outputChannelCount: [1],
          processorOptions: { prebuffer: Math.round(sampleRate * 0.1), limit: Math.round(sampleRate * 0.5) },
        });
        this.node.port.onmessage = (e) => {
          page.stats.played = e.data.played;
          page.stats.underruns = e.data.underruns;
        };
        this.node.connect(ctx.destination);
        update();
        // A browser that lets sound start only after a click: the prompt asks for one.
        if (ctx.state === 'suspended') ctx.resume().catch(() => {});
        return true;
      }, (err) => {
        page.stats.audio = 'unavailable';
        showMessage('No sound: ' + err.message);
        return false;
      });
      return this.ready;
    },
    queue(samples) {
      page.stats.produced += samples.length;
      if (!this.node || this.context.state !== 'running') return;
      const f = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; i++) f[i] = samples[i] / 32768;
      this.node.port.postMessage(f, [f.buffer]);
    },
    end() { if (this.node) this.node.port.postMessage('end'); },
    reset() { if (this.node) this.node.port.postMessage('reset'); },
  };
  prompt.addEventListener('click', () => { if (sound.context) sound.context.resume(); prompt.blur(); });

  // ---- keys ----------------------------------------------------------------------------------
  const keyNames = {
    Escape: 'esc', ' ': 'space', Enter: 'enter', Backspace: 'backspace', Tab: 'tab',
    ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  };
  for (let i = 1; i <= 12; i++) keyNames['F' + i] = 'f' + i;
  const keys = [];
  document.addEventListener('keydown', (e) => {
    if (e.altKey && e.key === 'Enter') { toggleFullscreen(); e.preventDefault(); return; }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const name = keyNames[e.key] || (e.key.length === 1 && e.key.charCodeAt(0) < 127 ? e.key : null);
    if (!name || !current || exact) return;
    if (sound.context && sound.context.state === 'suspended') sound.context.resume();
    keys.push(name);
    e.preventDefault();
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  }
  $('fullscreen').addEventListener('click', (e) => { toggleFullscreen(); e.target.blur(); });

  // ---- running a program ---------------------------------------------------------------------
  // Every run gets a fresh instance of the machine: the programs start from their load state.
  let compiled = null;
  function compile() {
    if (!compiled) {
      compiled = fetch('dos_pc.wasm').then((r) => {
        if (!r.ok) throw new Error('dos_pc.wasm: ' + r.status + ' ' + r.statusText);
        return r.arrayBuffer();
      }).then((bytes) => WebAssembly.compile(bytes));
    }
    return compiled;
  }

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
        picture,
        shot: (ms, pixels, width, height, rgb) => page.exact.shots.push({
          ms, width, height, pixels: toBase64(pixels), palette: toBase64(rgb),
        }),
        sound: (samples) => { if (this.live) sound.queue(samples); },
        takeKey: () => {
          const name = keys.shift();
          if (name) page.keys.push(name);
          return name;
        },
        stopRequested: () => this.stopping,
        stats: (msPerFrame, fps, emulatedS) => this.stats(msPerFrame, fps, emulatedS),
        song: (name, length) => this.song(name, length),
        position: (order, pattern, row, speed) => this.position(order, pattern, row, speed),
        digest: (text) => { page.exact.digest = text; },
        done: (status) => this.done(status),
        wait,
      };
      this.messages = [];
      this.instance = await createDosPc({
        host,
        noInitialRun: true,
        print: (line) => console.log(line),
        printErr: (line) => { this.messages.push(line); showMessage(line); },
        onAbort: (what) => { showMessage(this.program + ' stopped: ' + what); this.done(1); },
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
          return {};
        },
      });
      if (file) {
        this.fileName = file.name.replace(/[\/\\]/g, '_') || 'module';
        this.instance.FS.writeFile('/' + this.fileName, file.bytes);
      }
    }

    start() {
      current = this;
      page.program = this.program;
      keys.length = 0;
      if (this.live) { sound.reset(); }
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
      if (current === this && !this.stopping) {
        statusLine.textContent = this.program + ' ended' + (status ? ' (status ' + status + ')' : '') +
          '; choose a program above';
      }
      this.resolveFinished(status);
    }

    stats(msPerFrame, fps, emulatedS) {
      const s = page.stats;
      s.msPerFrame.push(msPerFrame);
      s.fps.push(fps);
      if (s.msPerFrame.length > 600) { s.msPerFrame.shift(); s.fps.shift(); }
      if (this.program === 'amdplay') {
        statusLine.textContent = emulatedS.toFixed(0) + ' s played';
      } else {
        statusLine.textContent = this.program + ': ' + fps.toFixed(1) + ' frames/s, ' +
          msPerFrame.toFixed(2) + ' ms of host time per frame';
      }
    }

    song(name, length) {
      page.song = { name, length, order: 0, pattern: 0, row: 0, speed: 0 };
      $('song-name').textContent = name || '(no song name)';
      songBox.hidden = false;
    }

    position(order, pattern, row, speed) {
      const s = page.song;
      if (!s) return;
      Object.assign(s, { order, pattern, row, speed });
      $('song-position').textContent = 'order ' + String(order).padStart(3) + '/' + s.length +
        '   pattern ' + String(pattern).padStart(3) + '   row ' + String(row).padStart(2) +
        '   speed ' + speed;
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
      next.start();
    });
    return switching;
  }

  // A file that is not a module gets its one line on the page, and what runs keeps running.
  function checkModule(next, file) {
    const check = next.instance.cwrap('web_check_module', 'string', ['string']);
    const why = check('/' + next.fileName);
    if (!why) return true;
    showMessage(why);
    return false;
  }

  function liveArgs() {
    const args = [];
    if (params.get('opl')) args.push('--opl', params.get('opl'));
    return args;
  }

  let lastModule = null;
  function playModule(file) {
    file.arrayBuffer().then((buf) => {
      lastModule = { name: file.name, bytes: new Uint8Array(buf) };
      sound.start();
      run('amdplay', liveArgs(), lastModule);
    }, (err) => showMessage(file.name + ': ' + err.message));
  }

  for (const b of document.querySelectorAll('nav button[data-program]')) {
    b.addEventListener('click', () => {
      b.blur();
      if (b.dataset.program === 'amdplay') {
        if (lastModule) { sound.start(); run('amdplay', liveArgs(), lastModule); } else moduleInput.click();
        return;
      }
      sound.start();
      run(b.dataset.program, liveArgs());
    });
  }
  moduleInput.addEventListener('change', () => {
    if (moduleInput.files.length) playModule(moduleInput.files[0]);
    moduleInput.value = '';
  });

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
    playModule(files[0]);
  });

  // ---- start ---------------------------------------------------------------------------------
  const first = params.get('program') || 'advert';
  if (!['noter', 'advert', 'amdplay'].includes(first)) {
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
    statusLine.textContent = 'Drop a module file on the page, or choose one with "module player".';
  } else {
    sound.start();
    run(first, liveArgs());
  }
})();
