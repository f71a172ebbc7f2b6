// The page around the program: the picture on a canvas at each animation frame, the keys, the
// sound through an AudioWorklet, the clock, the start on the first click or key, the buttons and
// the study panel (the moment shown, the timeline, pause, steps, speeds, the palette, a link to
// the moment).
//
// A link may carry the run's settings: ?keys=T:KEY,...&until=T runs in virtual time (as a
// headless run does) and leaves the canvas at the instant T; t=T opens the run paused at T and
// from=T plays on from T (the run up to T made at once in virtual time), until=T then stops it
// there; keys alone are typed at their times in a real-time run; volume=0..100 (the master),
// speaker-volume=0..100 and card-volume=0..100 (each source's own); card=A220 I7 D1 or
// card=none (where the sound card sits); sound=modern or sound=authentic (the card's sound,
// clean or through its output stage).
'use strict';

var Module = (function () {
  const params = new URLSearchParams(location.search);
  // A link's run to its time to stop at, made in virtual time from start to end.
  const toEnd = params.has('until') && !params.has('t') && !params.has('from');
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const screen = canvas.getContext('2d', { alpha: false });
  const startBox = document.getElementById('start');
  const statusLine = document.getElementById('status');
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
    turns: 0, // the program's waits handed to the page
    hops: 0, // the page's looks at their deadlines (a message hop or the wait's timer)
    lateMs: 0, // how late the waits woke, in all
    sound: null, // what the sound output last reported
    soundKind: null,
  };

  // --- the clock: the program's pace. It runs at the speed chosen while the run is in real
  // time, and stands while the page is paused or hidden, before the start and after the end. ---
  let realTimeOn = false;
  // Where the clock last stood or began to run, in whole microseconds (a moment the program was
  // sent to is met exactly).
  let clockBase = 0;
  let clockSince = null; // performance.now() when it began to run; null while it stands
  function clockRuns() {
    return realTimeOn && state.phase === 'running' && !state.paused && !document.hidden;
  }
  function clockUs() {
    if (clockSince === null) return clockBase;
    return clockBase + ((performance.now() - clockSince) * 1000 * state.speed) / 4;
  }
  const clockMs = () => clockUs() / 1000;
  // The clock runs or stands as the page's state has it now; the sound with it.
  function updateClock() {
    const runs = clockRuns();
    if (runs && clockSince === null) {
      clockSince = performance.now();
      lastFrameAt = null;
      hop.port2.postMessage(0);
    } else if (!runs && clockSince !== null) {
      clockBase = clockUs();
      clockSince = null;
    }
    if (audio) {
      if (runs) audio.resume();
      else if (state.phase !== 'ended') audio.suspend();
    }
  }

  // --- the program's turns: it sleeps until its deadline while the page goes on --------------
  // A turn that can go on at once goes through a message hop (a timer chained from timers would
  // be clamped to 4 ms); a wait goes on in one timer to just past its deadline. The program wakes
  // a little late rather than early: its clock is exact whatever the pace, and a wake too early
  // costs a turn more, a hop spun until the deadline costs the page's thread far more.
  const hop = new MessageChannel();
  let sleeper = null;
  let timer = null; // the one timer a wait goes on in
  let pendingSeek = null; // a moment asked for, handed to the program at its next turn
  let seekWaiter = null; // the ended program, waiting for a moment to go to
  function wake(value) {
    const w = sleeper.wake;
    sleeper = null;
    w(value);
  }
  // How long the sleeper has to wait, in milliseconds of the page's clock; 0 when it goes on now
  // (a seek asked for, a turn with no deadline, or one past), null while the clock stands.
  function waitMs() {
    if (pendingSeek !== null || sleeper.deadlineUs === 0) return 0;
    const left = (sleeper.deadlineUs - clockUs()) / 1000;
    if (left < 0) return 0;
    return clockRuns() ? Math.max(1, Math.ceil((left * 4) / state.speed)) : null;
  }
  function check() {
    if (timer !== null) clearTimeout(timer), (timer = null);
    if (sleeper === null) return;
    ++state.hops;
    if (pendingSeek !== null) {
      const to = pendingSeek;
      pendingSeek = null;
      return wake(to);
    }
    if (sleeper.deadlineUs === 0) return wake(-1);
    // The program goes on once the clock has passed its deadline (a clock standing at it holds
    // the program there).
    const left = (sleeper.deadlineUs - clockUs()) / 1000;
    if (left < 0) {
      state.lateMs -= left;
      wake(-1);
    } else {
      // Until then (otherwise until the clock runs again: updateClock hops here then).
      lookLater();
    }
  }
  // The next look at the sleeper's deadline: at once through the hop, or in a timer.
  function lookLater() {
    const ms = waitMs();
    if (ms === 0) hop.port2.postMessage(0);
    else if (ms !== null) timer = setTimeout(check, ms);
  }
  hop.port1.onmessage = check;

  // --- the picture ---------------------------------------------------------------------------
  // The canvas has a pixel for each of the screen's device pixels, and the program scales the
  // picture into it as the window does (sharp: the largest whole factor on each axis, then
  // linear to the size, only the pixels at an edge blending; black bars where the box is not
  // quite 4:3). The compositor then only copies the canvas to the screen, and of the canvas only
  // what changed is written.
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
      targetW = canvas.width = W;
      targetH = canvas.height = H;
      // The canvas is cleared: the picture again, whole (while a seek is made, once it lands).
      if (realTimeOn) drawPicture(true);
      else redraw = true;
    }
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  // Takes the newest picture from the program into the canvas (the whole canvas, or only what
  // changed); false when it has not changed.
  let image = null; // the canvas's pixels in the program's memory
  function drawPicture(whole) {
    const p = Module._olf_frame(whole ? 1 : 0, targetW, targetH);
    if (!p) return false;
    const u32 = Module.HEAPU32, at = p >> 2;
    const text = u32[at + 2] !== 0, pixels = u32[at + 3], rects = u32[at + 7] >> 2;
    const W = u32[at + 4], H = u32[at + 5];
    // A view made anew where the memory grew or the pixels moved; straight from there, not copied.
    if (!image || image.data.buffer !== Module.HEAPU8.buffer || image.data.byteOffset !== pixels ||
        image.width !== W || image.height !== H)
      image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, pixels, W * H * 4), W, H);
    for (let i = 0; i < u32[at + 6]; ++i) {
      const r = rects + 4 * i;
      screen.putImageData(image, 0, 0, u32[r], u32[r + 1], u32[r + 2], u32[r + 3]);
    }
    state.text = text;
    ++state.pictures;
    if (state.firstPictureMs === null) state.firstPictureMs = performance.now() - state.loadedAt;
    return true;
  }
  // The picture shown, at its own size, in a canvas of its own (for a screenshot).
  function picture() {
    const c = document.createElement('canvas');
    const p = Module._olf_picture(), u32 = Module.HEAPU32, at = p >> 2;
    c.width = u32[at];
    c.height = u32[at + 1];
    if (c.width > 0) {
      const bytes = new Uint8ClampedArray(Module.HEAPU8.buffer, u32[at + 2], c.width * c.height * 4);
      c.getContext('2d', { alpha: false }).putImageData(new ImageData(bytes, c.width, c.height), 0, 0);
    }
    return c;
  }

  // The picture and the panel as the program stands: at every animation frame while the clock
  // runs, once where it stands still (it came somewhere new, was paused or ended); while the run
  // is made ahead in virtual time the canvas keeps what it showed. While playing, the panel's
  // text and swatches are written at most every panelIntervalMs (nobody reads them faster, and
  // each write costs the browser a layout and a paint); where the clock stands, at once.
  const panelIntervalMs = 250;
  let redraw = false, landing = false, panelAt = -Infinity;
  function showMoment(exact) {
    drawPicture(exact);
    const now = performance.now();
    const write = exact || now - panelAt >= panelIntervalMs;
    if (write) panelAt = now;
    showClock(write);
    if (write) drawPalette();
  }
  let lastFrameAt = null;
  function animationFrame(t) {
    ++state.animationFrames;
    const runs = clockRuns();
    // A gap of more than one and a half frames of the display lost the frames within it.
    if (runs && lastFrameAt !== null && frameInterval > 0) {
      const gap = t - lastFrameAt;
      if (gap > 1.5 * frameInterval) state.droppedFrames += Math.round(gap / frameInterval) - 1;
    }
    lastFrameAt = runs ? t : null;
    if (audio && gatheredLength >= audio.sampleRate * feedSeconds) feedSound();
    if (realTimeOn && (runs || redraw)) {
      showMoment(redraw);
      if (landing) ++state.landed;
      redraw = landing = false;
    }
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
  // The program's samples gather here and go to the output at the first animation frame once
  // feedSeconds of them are there (every second frame at 60 Hz), in one message, as they came
  // (the worklet turns them into its own form, off the page's thread); sooner where they pile
  // up (animation frames held back).
  const feedSeconds = 1 / 40;
  let gathered = new Int16Array(8192), gatheredLength = 0;
  function play(samples) {
    if (!audio) return;
    if (gatheredLength + samples.length > gathered.length) {
      const grown = new Int16Array(Math.max(2 * gathered.length, gatheredLength + samples.length));
      grown.set(gathered.subarray(0, gatheredLength));
      gathered = grown;
    }
    gathered.set(samples, gatheredLength);
    gatheredLength += samples.length;
    if (gatheredLength > audio.sampleRate / 10) feedSound();
  }
  function feedSound() {
    if (gatheredLength === 0) return;
    const samples = gathered.slice(0, gatheredLength);
    gatheredLength = 0;
    if (soundPort) soundPort.postMessage(samples, [samples.buffer]);
    else if (fallbackQueue) {
      fallbackQueue.push(Float32Array.from(samples, (x) => x / 32768));
      state.sound.received += samples.length;
    }
  }
  // What is queued of a run left for another moment is not heard.
  function dropQueuedSound() {
    gatheredLength = 0;
    if (soundPort) soundPort.postMessage('drop');
    else if (fallbackQueue) fallbackQueue.length = 0;
  }
  // Playing needs the sound, started by a click or key as browsers require. False when it has
  // come at another rate than the run's: the run is then made again at its rate.
  function soundReady() {
    if (audio) return true;
    const rate = startSound();
    return !rate || !Module._olf_sound_rate(rate);
  }

  document.addEventListener('visibilitychange', updateClock);

  // --- start, pause, seeks -------------------------------------------------------------------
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

  // The program is there: it runs at once to where it is watched from (the start, or the link's
  // moment), shown paused there.
  function run() {
    state.phase = 'running';
    const args = [];
    for (const name of ['keys', 'until', 't', 'from', 'volume', 'speaker-volume', 'card-volume', 'card', 'sound'])
      if (params.has(name)) args.push(name + '=' + params.get(name));
    if (toEnd) setStatus('Running to ' + params.get('until') + ' s…');
    Module.callMain(args);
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
    redraw = true;
    updateClock();
    showPanelState();
  }
  // Whether the run can be paused, go on or go elsewhere.
  function moving() {
    return (state.phase === 'running' || state.phase === 'ended') && state.exitCode !== 2;
  }

  // The run made again from the start to tUs in virtual time (with the keys typed before then),
  // then shown there, paused or playing on.
  function seek(tUs, paused) {
    if (!moving() && state.phase !== 'ready') return;
    tUs = Math.max(0, Math.round(tUs));
    state.paused = paused;
    state.seeking = tUs;
    if (state.phase === 'ended') state.phase = 'running';
    realTimeOn = false;
    updateClock();
    dropQueuedSound();
    showPanelState();
    if (seekWaiter) {
      const w = seekWaiter;
      seekWaiter = null;
      w(tUs);
    } else {
      pendingSeek = tUs;
      hop.port2.postMessage(0);
    }
  }
  // A step of this many refreshes from the one shown.
  function step(refreshes) {
    if (!state.shown) return;
    const to = Module._olf_step_target_us(state.shown.us, refreshes);
    if (to !== state.shown.us) seek(to, true);
  }

  // --- the panel -----------------------------------------------------------------------------
  const $ = (id) => document.getElementById(id);
  const timeline = $('timeline'), playButton = $('play'), linkOut = $('link');
  const timeText = $('time'), refreshText = $('refresh'), actText = $('act');
  const palette = $('palette'), paletteCtx = palette.getContext('2d', { alpha: false });
  const paletteImage = new ImageData(16, 16);
  const dac = new Uint8Array(768);
  let timelineHeld = false;

  // The moment shown (state.shown, which the steps and the link start from) and, when write is
  // set, in the panel: its time, refresh and act (each written only when it changed) and the
  // timeline's place.
  let written = { time: null, frame: null, act: null };
  function showClock(write) {
    const p = Module._olf_clock();
    const f64 = Module.HEAPF64, u32 = Module.HEAPU32;
    const us = f64[p >> 3], frame = f64[(p >> 3) + 1];
    if (!state.shown || state.shown.us !== us)
      state.shown = { us, frame, time: Module.UTF8ToString(u32[(p >> 2) + 4]),
                      act: Module.UTF8ToString(u32[(p >> 2) + 5]) };
    if (!write) return;
    const shown = state.shown;
    if (written.time !== shown.time) timeText.textContent = shown.time;
    if (written.frame !== frame) refreshText.textContent = String(frame);
    if (written.act !== shown.act) actText.textContent = shown.act;
    written = { time: shown.time, frame, act: shown.act };
    const seconds = us / 1e6;
    // The timeline reaches a minute past where the run has been, at least five minutes.
    const end = Math.max(300, Math.ceil((seconds + 60) / 60) * 60);
    if (Number(timeline.max) < end) timeline.max = String(end);
    if (!timelineHeld && Math.abs(Number(timeline.value) - seconds) >= 0.05)
      timeline.value = seconds.toFixed(2);
  }

  // The DAC's 256 colours, drawn again only when the palette has changed.
  function drawPalette() {
    const p = Module._olf_dac();
    const now = Module.HEAPU8.subarray(p, p + 768);
    let same = state.palettes > 0;
    for (let i = 0; same && i < 768; ++i) same = now[i] === dac[i];
    if (same) return;
    dac.set(now);
    const rgba = Module._olf_palette_rgba();
    paletteImage.data.set(Module.HEAPU8.subarray(rgba, rgba + 1024));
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
  function momentLink() {
    const us = state.shown ? state.shown.us : 0;
    const t = Math.floor(us / 1e6) + '.' + String(us % 1e6).padStart(6, '0');
    const q = new URLSearchParams();
    q.set('t', t);
    const keys = Module.UTF8ToString(Module._olf_key_script());
    if (keys) q.set('keys', keys);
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
      const q = Number(b.dataset.quarters);
      clockBase = clockUs();
      if (clockSince !== null) clockSince = performance.now();
      state.speed = q;
      if (state.phase !== 'loading') Module._olf_speed(q);
      showPanelState();
    });
  button($('copylink'), () => {
    if (!state.shown) return;
    const link = momentLink();
    state.link = link;
    linkOut.href = link;
    linkOut.textContent = '?' + link.split('?')[1];
    const say = (how) => setStatus(how + ' ' + link);
    if (navigator.clipboard && window.isSecureContext)
      navigator.clipboard.writeText(link).then(() => say('Link copied:'), () => say('The link:'));
    else say('The link:');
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
    if (!clockRuns()) return;
    const taken = Module.ccall(
      'olf_key', 'number',
      ['string', 'string', 'number', 'number', 'number', 'number'],
      [e.code, e.key, e.shiftKey ? 1 : 0, e.ctrlKey ? 1 : 0, e.altKey ? 1 : 0, e.metaKey ? 1 : 0]);
    if (taken) e.preventDefault();
  });

  button($('fullscreen'), () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  });
  button($('screenshot'), () => {
    if (state.text === null) return;
    const seconds = Module._olf_seconds();
    picture().toBlob((blob) => {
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

  function maybeReady() {
    if (dataReady && runtimeReady) run();
  }

  layout();
  showPanelState();
  requestAnimationFrame(animationFrame);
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
      nowUs: () => Math.max(0, clockUs()),
      sleepUntil: (tUs, wakeUp) => {
        ++state.turns;
        sleeper = { deadlineUs: tUs, wake: wakeUp };
        // A wait with time left goes straight to its timer, one turn of the page's less.
        lookLater();
      },
      realTime: (tUs) => {
        clockBase = tUs;
        clockSince = null;
        realTimeOn = true;
        state.seeking = null;
        redraw = landing = true;
        if (!state.started) {
          state.phase = 'ready';
          startBox.hidden = false;
          setStatus('Ready');
        }
        updateClock();
        showPanelState();
      },
      play,
      showFinal: () => showMoment(true),
      ended: (code) => {
        state.phase = 'ended';
        state.exitCode = code;
        state.paused = true;
        state.seeking = null;
        startBox.hidden = true;
        feedSound();
        updateClock();
        if (code !== 2) showMoment(true);
        if (audio) setTimeout(() => state.phase === 'ended' && audio.suspend(), 500);
        showPanelState();
        const until = params.has('until') ? Math.round(Number(params.get('until')) * 1e6) : Infinity;
        if (code === 0 && state.shown && state.shown.us >= until)
          setStatus('Stopped at ' + params.get('until') + ' s');
        else if (code !== 2)
          setStatus('The demo has ended (exit code ' + code + '). The timeline and the steps ' +
                    'make it again; reloading the page starts it anew.');
      },
      waitForSeek: (wakeUp) => {
        if (pendingSeek === null) return (seekWaiter = wakeUp);
        const to = pendingSeek;
        pendingSeek = null;
        wakeUp(to);
      },
      message: (text) => setStatus(text),
    },
    // For the page's tests and for anyone curious: its state and its pieces.
    olf: { state, canvas, palette, picture, clockMs, loadFailed, redraw: () => drawPicture(true),
           box: () => [targetW, targetH], soundRate: () => (audio ? audio.sampleRate : 0) },
  };
})();
window.olfPage = Module.olf;
