// The page around the program: the picture on a canvas at each animation frame, the keys, the
// sound through an AudioWorklet, the clock, the start on the first click or key, and the buttons.
//
// A link may carry the run's settings: ?keys=T:KEY,...&until=T runs in virtual time (as a
// headless run does) and leaves the canvas at the instant T; keys alone are typed at their
// times in a real-time run; volume=0..100 (the master), speaker-volume=0..100 and
// card-volume=0..100 (each source's own); card=A220 I7 D1 or card=none (where the sound card
// sits); sound=modern or sound=authentic (the card's sound, clean or through its output stage).
'use strict';

var Module = (function () {
  const params = new URLSearchParams(location.search);
  const virtualTime = params.has('until');
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const screen = canvas.getContext('2d', { alpha: false });
  // The picture at its own size.
  const source = document.createElement('canvas');
  const sourceCtx = source.getContext('2d', { alpha: false });
  const startBox = document.getElementById('start');
  const statusLine = document.getElementById('status');
  const dataFiles = ['OLF.000', 'OLF.001', 'OLF.002', 'OLF.003', 'OLF.004', 'OLF.005'];

  const state = {
    phase: 'loading', // loading, ready, running, ended, or failed (the program did not load)
    exitCode: null,
    text: null, // the picture shown is the text screen (true) or graphics (false)
    loadedAt: performance.now(),
    firstPictureMs: null, // from the page's start to the first picture on the canvas
    startedMs: null,
    pictures: 0,
    animationFrames: 0,
    droppedFrames: 0,
    turns: 0, // the program's waits handed to the page
    hops: 0, // the message hops they took
    lateMs: 0, // how late the waits woke, in all
    sound: null, // what the sound output last reported
    soundKind: null,
  };

  // --- the clock: the page's monotonic clock, standing still while the tab is hidden ---------
  let origin = 0;
  let hiddenSince = document.hidden ? performance.now() : null;
  let hiddenTotal = 0;
  function clockMs() {
    const t = hiddenSince !== null ? hiddenSince : performance.now();
    return t - hiddenTotal - origin;
  }

  // --- the program's turns: it sleeps until its deadline while the page goes on --------------
  // A timer would be clamped to 4 ms when timers chain; a message hop is not, so each turn goes
  // through one, and a timer carries only the long part of a wait.
  const hop = new MessageChannel();
  let sleeper = null;
  function check() {
    if (sleeper === null) return;
    ++state.hops;
    if (sleeper.deadlineMs !== 0 && !virtualTime && document.hidden) return; // until visible
    const left = sleeper.deadlineMs - clockMs();
    if (sleeper.deadlineMs === 0 || left <= 0.05) {
      if (sleeper.deadlineMs !== 0) state.lateMs -= Math.min(0, left);
      const wake = sleeper.wake;
      sleeper = null;
      wake();
    } else if (left > 0.4) {
      setTimeout(() => hop.port2.postMessage(0), left - 0.3);
    } else {
      hop.port2.postMessage(0);
    }
  }
  hop.port1.onmessage = check;

  // --- the picture ---------------------------------------------------------------------------
  let image = null;
  let targetW = 640, targetH = 480; // the screen's box in device pixels
  // The window's sharp scaling: the largest whole factor on each axis, square-edged (here, into
  // the canvas), then linear to the size (the canvas stretched to its box by the compositor, off
  // the page's thread), so that only the pixels at an edge blend.
  function scaleInto(from, to, W, H) {
    const w = from.width, h = from.height;
    const fx = Math.max(1, Math.floor(W / w)), fy = Math.max(1, Math.floor(H / h));
    if (to.width !== w * fx || to.height !== h * fy) {
      to.width = w * fx;
      to.height = h * fy;
    }
    const ctx = to.getContext('2d', { alpha: false });
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(from, 0, 0, w * fx, h * fy);
  }

  // The screen's box: 4:3, as large as the stage allows.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const sw = stage.clientWidth, sh = stage.clientHeight;
    const cssW = Math.max(4, Math.min(sw, (sh * 4) / 3)), cssH = (cssW * 3) / 4;
    canvas.style.width = cssW + 'px';
    canvas.style.height = cssH + 'px';
    const W = Math.round(cssW * ratio), H = Math.round(cssH * ratio);
    if (W !== targetW || H !== targetH) {
      targetW = W;
      targetH = H;
      if (source.width > 0 && state.text !== null) scaleInto(source, canvas, W, H);
    }
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  // Takes the newest picture from the program; false when it has not changed.
  function drawPicture(whole) {
    const p = Module._olf_frame(whole ? 1 : 0);
    if (!p) return false;
    const u32 = Module.HEAPU32;
    const w = u32[p >> 2], h = u32[(p >> 2) + 1], text = u32[(p >> 2) + 2] !== 0;
    const pixels = u32[(p >> 2) + 3];
    if (!image || image.width !== w || image.height !== h) {
      image = new ImageData(w, h);
      source.width = w;
      source.height = h;
    }
    image.data.set(Module.HEAPU8.subarray(pixels, pixels + w * h * 4));
    sourceCtx.putImageData(image, 0, 0);
    scaleInto(source, canvas, targetW, targetH);
    state.text = text;
    ++state.pictures;
    if (state.firstPictureMs === null) state.firstPictureMs = performance.now() - state.loadedAt;
    return true;
  }

  let lastFrameAt = null;
  function animationFrame(t) {
    if (state.phase !== 'running') return;
    ++state.animationFrames;
    // A gap of more than one and a half frames of the display lost the frames within it.
    if (lastFrameAt !== null && !document.hidden && frameInterval > 0) {
      const gap = t - lastFrameAt;
      if (gap > 1.5 * frameInterval) state.droppedFrames += Math.round(gap / frameInterval) - 1;
    }
    lastFrameAt = t;
    drawPicture(false);
    requestAnimationFrame(animationFrame);
  }
  // The display's frame interval, measured over the first frames.
  let frameInterval = 0;
  (function measureInterval() {
    const times = [];
    function f(t) {
      times.push(t);
      if (times.length < 12) return requestAnimationFrame(f);
      const gaps = times.slice(1).map((x, i) => x - times[i]).sort((a, b) => a - b);
      frameInterval = gaps[Math.floor(gaps.length / 2)];
    }
    requestAnimationFrame(f);
  })();

  // --- the sound -----------------------------------------------------------------------------
  let audio = null, soundPort = null, fallbackQueue = null;
  function startSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    audio = new Context({ latencyHint: 'interactive' });
    const ready = audio.audioWorklet
      ? audio.audioWorklet.addModule('olf-audio.js').then(() => {
          const node = new AudioWorkletNode(audio, 'olf-sound', {
            numberOfInputs: 0,
            outputChannelCount: [1],
          });
          node.port.onmessage = (e) => (state.sound = e.data);
          node.connect(audio.destination);
          soundPort = node.port;
          state.soundKind = 'AudioWorklet';
        })
      : Promise.reject(new Error('no AudioWorklet'));
    ready.catch(() => startFallbackSound());
    audio.resume();
    return audio.sampleRate;
  }
  // Where the page is not a secure context there is no AudioWorklet: a script processor plays
  // the same queue on the page's thread.
  function startFallbackSound() {
    fallbackQueue = [];
    let offset = 0;
    const node = audio.createScriptProcessor(2048, 0, 1);
    state.sound = { received: 0, played: 0, missing: 0, dropped: 0, peak: 0 };
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      let i = 0;
      while (i < out.length && fallbackQueue.length) {
        const c = fallbackQueue[0], n = Math.min(out.length - i, c.length - offset);
        out.set(c.subarray(offset, offset + n), i);
        i += n;
        offset += n;
        if (offset === c.length) fallbackQueue.shift(), (offset = 0);
      }
      state.sound.played += i;
      if (state.phase === 'running') state.sound.missing += out.length - i;
      out.fill(0, i);
    };
    node.connect(audio.destination);
    state.soundKind = 'ScriptProcessor';
  }
  function play(samples) {
    if (!audio || hiddenSince !== null) return;
    const f = new Float32Array(samples.length);
    for (let i = 0; i < samples.length; ++i) f[i] = samples[i] / 32768;
    if (soundPort) soundPort.postMessage(f, [f.buffer]);
    else if (fallbackQueue) {
      fallbackQueue.push(f);
      state.sound.received += f.length;
    }
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = performance.now();
      if (audio) audio.suspend();
    } else {
      if (hiddenSince !== null) hiddenTotal += performance.now() - hiddenSince;
      hiddenSince = null;
      lastFrameAt = null;
      if (audio) audio.resume();
      hop.port2.postMessage(0);
    }
  });

  // --- start, keys and buttons ---------------------------------------------------------------
  let dataReady = false, runtimeReady = false, pendingData = null;
  function setStatus(text) {
    statusLine.textContent = text;
  }
  // The program itself did not come (olf.js or olf.wasm missing, cut short or not WebAssembly):
  // the page says so where it said "Loading", instead of waiting for ever.
  function loadFailed(what) {
    if (state.phase === 'failed' || state.phase === 'ended') return;
    state.phase = 'failed';
    startBox.hidden = true;
    setStatus('The demo could not be loaded (' + what + '). Reload the page to try again.');
  }

  function start() {
    if (state.phase !== 'ready') return;
    state.phase = 'running';
    startBox.hidden = true;
    const args = [];
    const names = ['keys', 'until', 'volume', 'speaker-volume', 'card-volume', 'card', 'sound'];
    for (const name of names)
      if (params.has(name)) args.push(name + '=' + params.get(name));
    if (!virtualTime) args.push('rate=' + startSound());
    origin = performance.now();
    if (hiddenSince !== null) hiddenSince = origin;
    hiddenTotal = 0;
    state.startedMs = origin - state.loadedAt;
    setStatus(virtualTime ? 'Running to ' + params.get('until') + ' s…' : 'Esc leaves the demo');
    requestAnimationFrame(animationFrame);
    Module.callMain(args.filter((a) => !a.startsWith('rate=0')));
  }

  function maybeReady() {
    if (!dataReady || !runtimeReady) return;
    state.phase = 'ready';
    if (virtualTime) return start();
    setStatus('Ready');
    startBox.hidden = false;
  }

  startBox.addEventListener('click', start);
  document.addEventListener('keydown', (e) => {
    if (state.phase === 'ready') {
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      e.preventDefault();
      return start();
    }
    if (state.phase !== 'running') return;
    const taken = Module.ccall(
      'olf_key', 'number',
      ['string', 'string', 'number', 'number', 'number', 'number'],
      [e.code, e.key, e.shiftKey ? 1 : 0, e.ctrlKey ? 1 : 0, e.altKey ? 1 : 0, e.metaKey ? 1 : 0]);
    if (taken) e.preventDefault();
  });

  document.getElementById('fullscreen').addEventListener('click', (e) => {
    e.currentTarget.blur();
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  });
  document.getElementById('screenshot').addEventListener('click', (e) => {
    e.currentTarget.blur();
    if (source.width === 0) return;
    const seconds = state.phase === 'loading' || state.phase === 'ready' ? 0 : Module._olf_seconds();
    source.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = 'olf-' + seconds.toFixed(3) + 's.png';
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
  });

  function fetchData() {
    return Promise.all(
      dataFiles.map((name) =>
        fetch(name)
          .then((r) => (r.ok ? r.arrayBuffer() : null))
          .catch(() => null)
          .then((buffer) => ({ name, buffer }))));
  }

  layout();
  fetchData().then((files) => {
    const put = () => {
      Module.FS.mkdir('/data');
      // A file that did not come stays away: the program says which one it misses.
      for (const f of files)
        if (f.buffer) Module.FS.writeFile('/data/' + f.name, new Uint8Array(f.buffer));
      dataReady = true;
      maybeReady();
    };
    if (runtimeReady) put();
    else pendingData = put;
  });
  return {
    noInitialRun: true,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    // A wasm file that is missing or broken ends the loading here, with the browser's words.
    onAbort: (what) => {
      if (state.phase !== 'loading' && state.phase !== 'ready') return;
      const why = String(what || 'unknown error').replace(/^\s*Aborted\((.*)\)\s*$/s, '$1');
      loadFailed('olf.wasm: ' + (why.length > 160 ? why.slice(0, 160) + '…' : why));
    },
    onRuntimeInitialized: () => {
      runtimeReady = true;
      if (pendingData) pendingData();
      else maybeReady();
    },
    page: {
      nowUs: () => Math.max(0, clockMs() * 1000),
      sleepUntil: (tUs, wake) => {
        ++state.turns;
        sleeper = { deadlineMs: tUs / 1000, wake };
        hop.port2.postMessage(0);
      },
      play,
      showFinal: () => drawPicture(true),
      ended: (code) => {
        state.phase = 'ended';
        state.exitCode = code;
        if (code !== 2) drawPicture(true);
        if (audio) setTimeout(() => audio.suspend(), 500);
        if (virtualTime && code === 0) setStatus('Stopped at ' + params.get('until') + ' s');
        else if (code !== 2) setStatus('The demo has ended (exit code ' + code + '). Reload the page to run it again.');
      },
      message: (text) => setStatus(text),
    },
    // For the page's tests and for anyone curious: its state and its pieces.
    olf: { state, canvas, source, scaleInto, clockMs, loadFailed, box: () => [targetW, targetH] },
  };
})();
window.olfPage = Module.olf;
