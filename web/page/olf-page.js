// The page around the program: the program itself runs in a Worker (olf-worker.js), which draws
// into the canvas handed to it and sends the sound straight to the sound output; here are the
// clock's pace, the keys, the sound output (an AudioWorklet), the start on the first click or
// key, the buttons and the study panel (the moment shown, the timeline, pause, steps, speeds, the
// palette, a link to the moment).
//
// A link may carry the run's settings: ?keys=T:KEY,...&until=T runs in virtual time (as a
// headless run does) and leaves the canvas at the instant T; t=T opens the run paused at T and
// from=T plays on from T (the run up to T made at once in virtual time), until=T then stops it
// there; keys alone are typed at their times in a real-time run; volume=0..100 (the master),
// speaker-volume=0..100 and card-volume=0..100 (each source's own); card=A220 I7 D1 or
// card=none (where the sound card sits); sound=modern or sound=authentic (the card's sound,
// clean or through its output stage).
'use strict';

window.olfPage = (function () {
  const params = new URLSearchParams(location.search);
  // A link's run to its time to stop at, made in virtual time from start to end.
  const toEnd = params.has('until') && !params.has('t') && !params.has('from');
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('screen'), startBox = $('start'), statusLine = $('status');
  const dataFiles = ['OLF.000', 'OLF.001', 'OLF.002', 'OLF.003', 'OLF.004', 'OLF.005'];

  const state = {
    // loading, running, ready (shown where it is watched from, waiting for the start click),
    // ended, or failed (the program did not load)
    phase: 'loading',
    exitCode: null,
    text: null, // the picture shown is the text screen (true) or graphics (false)
    // The start click or key has come (a link to a moment paused there needs none).
    started: toEnd || params.has('t'),
    paused: true,
    speed: 4, // the playing speed, in quarters of real time
    seeking: null, // the moment a seek goes to, while the run is made there
    landed: 0, // pictures drawn where a run went on in real time (at its start or a seek)
    shown: null, // the moment the panel shows: { us, frame, time, act }
    link: null, // the last link to a moment
    loadedAt: performance.now(),
    firstPictureMs: null, // from the page's start to the first picture on the canvas
    startedMs: null,
    pictures: 0,
    palettes: 0, // times the swatches were drawn
    animationFrames: 0,
    droppedFrames: 0,
    turns: 0, // the program's waits handed to its worker
    hops: 0, // the worker's looks at their deadlines (a message hop or the wait's timer)
    lateMs: 0, // how late the waits woke, in all
    sound: null, // what the sound output last reported
    soundKind: null,
    runRate: 0, // the present run's sound output rate
  };

  // --- the program's worker ------------------------------------------------------------------
  // The worker is told everything in messages (see olf-worker.js); questions come back answered.
  const worker = typeof Worker === 'function' && canvas.transferControlToOffscreen
    ? new Worker('olf-worker.js') : null;
  const tell = (m, transfer) => worker && worker.postMessage(m, transfer || []);
  let asked = 0;
  const answers = new Map();
  function ask(what, extra, transfer) {
    if (!worker || state.phase === 'failed')
      return Promise.resolve(null);
    const id = ++asked;
    tell({ type: 'ask', id, what, ...extra }, transfer);
    return new Promise((resolve) => answers.set(id, resolve));
  }
  if (worker) {
    const offscreen = canvas.transferControlToOffscreen();
    tell({ type: 'canvas', canvas: offscreen }, [offscreen]);
  }

  // --- the clock: the program's pace. It runs at the speed chosen while the run is in real
  // time, and stands while the page is paused or hidden, before the start and after the end.
  // The worker is told each change, in milliseconds of performance.timeOrigin, which the two
  // share. ---
  const epochNow = () => performance.timeOrigin + performance.now();
  let realTimeOn = false;
  // Where the clock last stood or began to run, in whole microseconds (a moment the program was
  // sent to is met exactly).
  let clockBase = 0;
  let clockSince = null; // epochNow() when it began to run; null while it stands
  function clockRuns() {
    return realTimeOn && state.phase === 'running' && !state.paused && !document.hidden;
  }
  function clockUs() {
    if (clockSince === null) return clockBase;
    return clockBase + ((epochNow() - clockSince) * 1000 * state.speed) / 4;
  }
  const clockMs = () => clockUs() / 1000;
  const sendClock = () => tell({ type: 'clock', base: clockBase, since: clockSince, speed: state.speed });
  // The clock runs or stands as the page's state has it now; the sound with it.
  function updateClock() {
    const runs = clockRuns();
    if (runs && clockSince === null) {
      clockSince = epochNow();
      sendClock();
    } else if (!runs && clockSince !== null) {
      clockBase = clockUs();
      clockSince = null;
      sendClock();
    }
    if (audio) {
      if (runs) audio.resume();
      else if (state.phase !== 'ended') audio.suspend();
    }
  }
  document.addEventListener('visibilitychange', updateClock);

  // --- the picture ---------------------------------------------------------------------------
  // The canvas has a pixel for each of the screen's device pixels, and the program scales the
  // picture into it as the window does (sharp: the largest whole factor on each axis, then
  // linear to the size, only the pixels at an edge blending; black bars where the box is not
  // quite 4:3). The compositor then only copies the canvas to the screen.
  let targetW = 0, targetH = 0; // the canvas, in device pixels
  // The screen's box: 4:3, as large as the stage allows, in whole device pixels (even, as the
  // native run's pictures at a size are), centred on whole device pixels.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const sw = Math.round(stage.clientWidth * ratio), sh = Math.round(stage.clientHeight * ratio);
    const even = (x) => 2 * Math.max(2, Math.floor(x / 2));
    const W = even(Math.min(sw, (sh * 4) / 3)), H = even((W * 3) / 4);
    canvas.style.width = W / ratio + 'px';
    canvas.style.height = H / ratio + 'px';
    canvas.style.left = Math.floor((sw - W) / 2) / ratio + 'px';
    canvas.style.top = Math.floor((sh - H) / 2) / ratio + 'px';
    if (W !== targetW || H !== targetH) {
      targetW = W;
      targetH = H;
      tell({ type: 'size', width: W, height: H });
    }
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  // RGBA bytes from the worker in a canvas of their size.
  function canvasOf(p) {
    const c = document.createElement('canvas');
    c.width = p ? p.width : 0;
    c.height = p ? p.height : 0;
    if (c.width > 0)
      c.getContext('2d', { alpha: false })
        .putImageData(new ImageData(new Uint8ClampedArray(p.data.buffer), p.width, p.height), 0, 0);
    return c;
  }
  // The picture shown, at its own size, in a canvas of its own (for a screenshot).
  const picture = () => ask('picture').then(canvasOf);

  // --- the sound -----------------------------------------------------------------------------
  // The worker sends the program's samples as they came, 16-bit, through a port of their own
  // straight to the output (the worklet turns them into its own form, off the page's thread).
  let audio = null;
  function startSound() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return 0;
    audio = new Context({ latencyHint: 'interactive' });
    const feed = new MessageChannel();
    tell({ type: 'sound', rate: audio.sampleRate, port: feed.port2 }, [feed.port2]);
    const ready = audio.audioWorklet
      ? audio.audioWorklet.addModule('olf-audio.js').then(() => {
          const node = new AudioWorkletNode(audio, 'olf-sound', {
            numberOfInputs: 0,
            outputChannelCount: [1],
          });
          node.port.onmessage = (e) => (state.sound = e.data);
          node.port.postMessage({ feed: feed.port1 }, [feed.port1]);
          node.connect(audio.destination);
          state.soundKind = 'AudioWorklet';
        })
      : Promise.reject(new Error('no AudioWorklet'));
    ready.catch(() => startFallbackSound(feed.port1));
    audio.resume();
    return audio.sampleRate;
  }
  // Where the page is not a secure context there is no AudioWorklet: a script processor plays
  // the same samples on the page's thread.
  function startFallbackSound(port) {
    const queue = [];
    let offset = 0;
    port.onmessage = (e) => {
      // What is queued of a run left for another moment is not heard.
      if (e.data === 'drop') return void (queue.length = 0);
      queue.push(Float32Array.from(e.data, (x) => x / 32768));
      state.sound.received += e.data.length;
    };
    const node = audio.createScriptProcessor(2048, 0, 1);
    state.sound = { received: 0, played: 0, missing: 0, dropped: 0, peak: 0 };
    node.onaudioprocess = (e) => {
      const out = e.outputBuffer.getChannelData(0);
      let i = 0;
      while (i < out.length && queue.length) {
        const c = queue[0], n = Math.min(out.length - i, c.length - offset);
        out.set(c.subarray(offset, offset + n), i);
        i += n;
        offset += n;
        if (offset === c.length) queue.shift(), (offset = 0);
      }
      state.sound.played += i;
      if (state.phase === 'running') state.sound.missing += out.length - i;
      out.fill(0, i);
    };
    node.connect(audio.destination);
    state.soundKind = 'ScriptProcessor';
  }
  // Playing needs the sound, started by a click or key as browsers require. False when it has
  // come at another rate than the run's: the run is then made again at its rate.
  function soundReady() {
    if (audio) return true;
    const rate = startSound();
    return !rate || rate === state.runRate;
  }

  // --- start, pause, seeks -------------------------------------------------------------------
  function setStatus(text) {
    statusLine.textContent = text;
  }
  // The program itself did not come (olf.js or olf.wasm missing, cut short or not WebAssembly,
  // or a browser that cannot run it in a worker): the page says so where it said "Loading",
  // instead of waiting for ever.
  function loadFailed(what) {
    if (state.phase === 'failed' || state.phase === 'ended') return;
    state.phase = 'failed';
    startBox.hidden = true;
    setStatus('The demo could not be loaded (' + what + '). Reload the page to try again.');
  }

  // The program is there: it runs at once to where it is watched from (the start, or the link's
  // moment), shown paused there.
  function run(script, wasm, files) {
    const args = [];
    for (const name of ['keys', 'until', 't', 'from', 'volume', 'speaker-volume', 'card-volume', 'card', 'sound'])
      if (params.has(name)) args.push(name + '=' + params.get(name));
    const buffers = files.filter((f) => f.buffer).map((f) => f.buffer);
    tell({ type: 'start', script, wasm, files, args, speed: state.speed }, [wasm, ...buffers]);
  }

  // The start click or key: the sound starts and the run plays on.
  function start() {
    if (state.phase !== 'ready') return;
    state.started = true;
    state.phase = 'running';
    startBox.hidden = true;
    state.startedMs = performance.now() - state.loadedAt;
    goOn();
  }

  function goOn() {
    if (state.phase === 'ready') return start();
    // Not once the program has ended (a step or the timeline makes it again), nor while a link's
    // run is made to its time to stop at.
    if (state.phase !== 'running' || !moving() || (!realTimeOn && state.seeking === null)) return;
    state.paused = false;
    if (!soundReady()) return seek(state.shown ? state.shown.us : 0, false);
    updateClock();
    showPanelState();
  }
  function pause() {
    if (!moving()) return;
    state.paused = true;
    updateClock();
    showPanelState();
  }
  // Whether the run can be paused, go on or go elsewhere.
  function moving() {
    return (state.phase === 'running' || state.phase === 'ended') && state.exitCode !== 2;
  }

  // The run made again from the start to tUs in virtual time (with the keys typed before then),
  // then shown there, paused or playing on. The clock stands at tUs meanwhile, as the run will
  // when it gets there.
  function seek(tUs, paused) {
    if (!moving() && state.phase !== 'ready') return;
    tUs = Math.max(0, Math.round(tUs));
    state.paused = paused;
    state.seeking = tUs;
    if (state.phase === 'ended') state.phase = 'running';
    realTimeOn = false;
    updateClock();
    clockBase = tUs;
    sendClock();
    showPanelState();
    tell({ type: 'seek', to: tUs });
  }
  // A step of this many refreshes from the one shown.
  function step(refreshes) {
    if (!state.shown || !helpers) return;
    const to = helpers._olf_step_target_us(state.shown.us, refreshes);
    if (to !== state.shown.us) seek(to, true);
  }

  // --- the panel -----------------------------------------------------------------------------
  const timeline = $('timeline'), playButton = $('play'), linkOut = $('link');
  const timeText = $('time'), refreshText = $('refresh'), actText = $('act');
  const palette = $('palette'), paletteCtx = palette.getContext('2d', { alpha: false });
  const paletteImage = new ImageData(16, 16);
  let dac = new Uint8Array(768);
  let timelineHeld = false;

  // The moment shown (state.shown, which the steps and the link start from), in the panel: its
  // time, refresh and act (each written only when it changed) and the timeline's place.
  let written = { time: null, frame: null, act: null };
  function showClock(shown) {
    state.shown = shown;
    if (written.time !== shown.time) timeText.textContent = shown.time;
    if (written.frame !== shown.frame) refreshText.textContent = String(shown.frame);
    if (written.act !== shown.act) actText.textContent = shown.act;
    written = { time: shown.time, frame: shown.frame, act: shown.act };
    const seconds = shown.us / 1e6;
    // The timeline reaches a minute past where the run has been, at least five minutes.
    const end = Math.max(300, Math.ceil((seconds + 60) / 60) * 60);
    if (Number(timeline.max) < end) timeline.max = String(end);
    if (!timelineHeld && Math.abs(Number(timeline.value) - seconds) >= 0.05)
      timeline.value = seconds.toFixed(2);
  }

  // The DAC's 256 colours (the worker sends them only when the palette has changed).
  function drawPalette(p) {
    dac = p.dac;
    paletteImage.data.set(p.rgba);
    paletteCtx.putImageData(paletteImage, 0, 0);
    ++state.palettes;
    if (hovered !== null) describeSwatch(hovered);
  }
  let hovered = null;
  function describeSwatch(i) {
    hovered = i;
    const text = 'colour ' + i + ': ' + Array.from(dac.subarray(i * 3, i * 3 + 3)).join(' ');
    palette.title = text + ' (red, green, blue of 63)';
    $('swatch').textContent = text;
  }
  palette.addEventListener('mousemove', (e) => {
    const r = palette.getBoundingClientRect();
    const x = Math.min(15, Math.floor(((e.clientX - r.left) * 16) / r.width));
    const y = Math.min(15, Math.floor(((e.clientY - r.top) * 16) / r.height));
    if (x >= 0 && y >= 0 && y * 16 + x !== hovered) describeSwatch(y * 16 + x);
  });

  // What the buttons say of the run: playing or paused, and the speed chosen.
  function showPanelState() {
    const paused = state.paused || state.phase !== 'running';
    playButton.textContent = paused ? 'Go on' : 'Pause';
    playButton.disabled = state.phase === 'ended' || state.phase === 'failed';
    for (const b of document.querySelectorAll('#speeds button'))
      b.setAttribute('aria-pressed', Number(b.dataset.quarters) === state.speed ? 'true' : 'false');
    if (state.seeking !== null) setStatus('Going to ' + (state.seeking / 1e6).toFixed(3) + ' s…');
    else if (state.phase === 'running' && state.started)
      setStatus(state.paused ? 'Paused' : 'Esc leaves the demo');
  }

  // A link to the moment shown: it opens the page paused there, the same run (the link's
  // settings and every key given so far) made again to it.
  function momentLink(moment) {
    const us = moment.us;
    const t = Math.floor(us / 1e6) + '.' + String(us % 1e6).padStart(6, '0');
    const q = new URLSearchParams();
    q.set('t', t);
    if (moment.keys) q.set('keys', moment.keys);
    if (params.has('until') && Number(params.get('until')) * 1e6 > us) q.set('until', params.get('until'));
    for (const name of ['volume', 'speaker-volume', 'card-volume', 'card', 'sound'])
      if (params.has(name)) q.set(name, params.get(name));
    return location.origin + location.pathname + '?' + q.toString();
  }

  // A button leaves the keys to the demo once it has done its part.
  function button(element, action) {
    element.addEventListener('click', () => {
      element.blur();
      action();
    });
  }
  button(playButton, () => (state.paused || state.phase !== 'running' ? goOn() : pause()));
  for (const b of document.querySelectorAll('#steps button'))
    button(b, () => step(Number(b.dataset.refreshes)));
  for (const b of document.querySelectorAll('#speeds button'))
    button(b, () => {
      clockBase = clockUs();
      if (clockSince !== null) clockSince = epochNow();
      state.speed = Number(b.dataset.quarters);
      sendClock();
      showPanelState();
    });
  button($('copylink'), () => {
    if (!state.shown) return;
    ask('moment').then((moment) => {
      if (!moment) return;
      const link = momentLink(moment);
      state.link = link;
      linkOut.href = link;
      linkOut.textContent = '?' + link.split('?')[1];
      const say = (how) => setStatus(how + ' ' + link);
      if (navigator.clipboard && window.isSecureContext)
        navigator.clipboard.writeText(link).then(() => say('Link copied:'), () => say('The link:'));
      else say('The link:');
    });
  });
  timeline.addEventListener('pointerdown', () => (timelineHeld = true));
  timeline.addEventListener('input', () => {
    timelineHeld = true;
    setStatus('To ' + Number(timeline.value).toFixed(2) + ' s');
  });
  timeline.addEventListener('change', () => {
    timelineHeld = false;
    timeline.blur();
    seek(Number(timeline.value) * 1e6, state.paused || state.phase !== 'running');
  });

  // --- keys and buttons ----------------------------------------------------------------------
  // What a key is to the demo is decided here, in the key's own event (only then can the browser
  // be kept from acting on it), by the small helpers module; what it types goes to the worker.
  let helpers = null;
  // While paused, as in the window: the arrows, PgUp, PgDn and Home step (refreshes); Pause
  // pauses and goes on. Every other key, and every key while playing, is the demo's.
  const stepKeys = { ArrowRight: 1, ArrowLeft: -1, ArrowUp: 70, ArrowDown: -70,
                     PageUp: 701, PageDown: -701, Home: -Infinity };
  startBox.addEventListener('click', start);
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey) return;
    if (state.phase === 'ready') {
      e.preventDefault();
      return start();
    }
    if (e.code === 'Pause' && moving()) {
      e.preventDefault();
      return state.paused || state.phase !== 'running' ? goOn() : pause();
    }
    if ((state.paused || state.phase === 'ended') && e.code in stepKeys && moving()) {
      e.preventDefault();
      return step(stepKeys[e.code]);
    }
    if (!clockRuns() || !helpers) return;
    const n = helpers.ccall(
      'olf_key', 'number',
      ['string', 'string', 'number', 'number', 'number', 'number'],
      [e.code, e.key, e.shiftKey ? 1 : 0, e.ctrlKey ? 1 : 0, e.altKey ? 1 : 0, e.metaKey ? 1 : 0]);
    if (n === 0) return;
    e.preventDefault();
    const typed = helpers._olf_typed();
    tell({ type: 'keys', keys: Array.from(helpers.HEAPU8.subarray(typed, typed + 2 * n)) });
  });

  button($('fullscreen'), () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  });
  button($('screenshot'), () => {
    if (state.text === null) return;
    const seconds = state.shown ? state.shown.us / 1e6 : 0;
    picture().then((c) => c.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = 'olf-' + seconds.toFixed(3) + 's.png';
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png'));
  });

  // --- what the worker says ------------------------------------------------------------------
  function shownBy(m) {
    state.text = m.text;
    for (const name of ['pictures', 'landed', 'animationFrames', 'droppedFrames', 'turns', 'hops', 'lateMs'])
      state[name] = m.counts[name];
    if (m.counts.firstPictureAt !== null && state.firstPictureMs === null)
      state.firstPictureMs = m.counts.firstPictureAt - performance.timeOrigin - state.loadedAt;
    if (m.shown) showClock(m.shown);
    if (m.palette) drawPalette(m.palette);
  }
  function frameLoop(t) {
    tell({ type: 'frame', t: performance.timeOrigin + t });
    requestAnimationFrame(frameLoop);
  }
  const heard = {
    state: shownBy,
    realTime: (m) => {
      clockBase = m.us;
      clockSince = null;
      realTimeOn = true;
      state.runRate = m.rate;
      state.seeking = null;
      if (!state.started) {
        state.phase = 'ready';
        startBox.hidden = false;
        setStatus('Ready');
      }
      sendClock();
      updateClock();
      showPanelState();
    },
    ended: (m) => {
      state.phase = 'ended';
      state.exitCode = m.code;
      state.paused = true;
      state.seeking = null;
      startBox.hidden = true;
      updateClock();
      if (audio) setTimeout(() => state.phase === 'ended' && audio.suspend(), 500);
      showPanelState();
      const until = params.has('until') ? Math.round(Number(params.get('until')) * 1e6) : Infinity;
      if (m.code === 0 && state.shown && state.shown.us >= until)
        setStatus('Stopped at ' + params.get('until') + ' s');
      else if (m.code !== 2)
        setStatus('The demo has ended (exit code ' + m.code + '). The timeline and the steps ' +
                  'make it again; reloading the page starts it anew.');
    },
    message: (m) => setStatus(m.text),
    print: (m) => (m.error ? console.error(m.text) : console.log(m.text)),
    // The runtime is up: the program starts.
    running: () => {
      state.phase = 'running';
      if (toEnd) setStatus('Running to ' + params.get('until') + ' s…');
    },
    // A wasm file that is broken ends the loading here, with the browser's words.
    failed: (m) => {
      if (state.phase !== 'loading') return;
      const why = m.what.replace(/^\s*Aborted\((.*)\)\s*$/s, '$1');
      loadFailed(/^olf\.js/.test(why) ? why
                 : 'olf.wasm: ' + (why.length > 160 ? why.slice(0, 160) + '…' : why));
    },
    wantFrames: () => requestAnimationFrame(frameLoop),
    answer: (m) => {
      const resolve = answers.get(m.id);
      answers.delete(m.id);
      if (resolve) resolve(m.value);
    },
  };
  if (worker) {
    worker.onmessage = (e) => heard[e.data.type](e.data);
    worker.onerror = (e) => {
      console.error('olf-worker.js: ' + e.message);
      loadFailed('olf-worker.js: ' + e.message);
    };
  }

  // The program (olf.js and olf.wasm) and the six data files, fetched here and handed to the
  // worker.
  const fetched = (name, as) =>
    fetch(name)
      .then((r) => (r.ok ? r[as]() : null))
      .catch(() => null);
  layout();
  showPanelState();
  if (!worker) loadFailed('this browser cannot run it in a Worker with an OffscreenCanvas');
  else
    Promise.all([fetched('olf.js', 'text'), fetched('olf.wasm', 'arrayBuffer'),
                 Promise.all(dataFiles.map((name) => fetched(name, 'arrayBuffer')
                   .then((buffer) => ({ name, buffer }))))])
      .then(([script, wasm, files]) => {
        if (script === null) return loadFailed('olf.js did not come');
        if (wasm === null) return loadFailed('olf.wasm did not come');
        if (typeof olfHelpers !== 'function') return loadFailed('olf-helpers.js did not come');
        return olfHelpers().then((h) => {
          helpers = h;
          run(script, wasm, files);
        });
      });

  // For the page's tests and for anyone curious: its state and its pieces.
  return {
    state, canvas, palette, picture, clockMs, loadFailed,
    box: () => [targetW, targetH],
    soundRate: () => (audio ? audio.sampleRate : 0),
    // The canvas as the worker has drawn it ({ width, height, data }), an image drawn over it,
    // and the program's own picture back in it.
    canvasPixels: () => ask('canvas'),
    draw: (bitmap) => ask('draw', { bitmap }, [bitmap]),
    redraw: () => ask('redraw'),
    // The text screen's 4000 bytes as the program's memory holds them now.
    textScreen: () => ask('textScreen').then((b) => (b ? Array.from(b) : null)),
  };
})();
