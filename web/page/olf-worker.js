// The program in the page's Worker: the WebAssembly module and its turns, the picture scaled into
// the canvas the page handed over (an OffscreenCanvas, which the browser's compositor takes
// straight from here) and the sound sent to the page's sound output through a port of its own.
// The page keeps the panel, the clock's pace (pause, speed, a hidden tab) and the keys; it
// speaks to the worker in messages:
//
//   canvas {canvas}            the OffscreenCanvas to draw in
//   size {width, height}       the canvas's size in device pixels
//   start {script, wasm, files, args, speed}   the program (olf.js's text, olf.wasm's bytes), the
//                              six data files (null for one that did not come) and the link's
//                              settings as its arguments
//   clock {base, since, speed} the page's clock: standing at base (since null) or running from
//                              base at the moment since (milliseconds, performance.timeOrigin's)
//   seek {to}                  the run made again to another moment
//   keys {keys}                key buffer entries typed (ASCII, scan code each)
//   sound {rate, port}         the sound output has started: its rate and the port it listens on
//   frame {t}                  an animation frame of the page's (only where a worker has none)
//   ask {id, what, ...}        a question, answered by answer {id, value}
//
// and it answers with state {...} (the moment shown and the counters, at most four times a
// second while the clock runs, at once where it stands), realTime {us, rate}, ended {code},
// message {text}, print {text, error}, running, failed {what} and wantFrames.
'use strict';

var Module = null; // the program, once started (emscripten's runtime looks for it by this name)
let ready = false; // its runtime is up and it may be called
const post = (m, transfer) => self.postMessage(m, transfer || []);
const epochNow = () => performance.timeOrigin + performance.now();

// --- the clock: the page's, as it last said it -------------------------------------------------
let clock = { base: 0, since: null, speed: 4 };
const clockRuns = () => clock.since !== null;
function clockUs() {
  if (clock.since === null) return clock.base;
  return clock.base + ((epochNow() - clock.since) * 1000 * clock.speed) / 4;
}
let realTimeOn = false;

// --- the program's turns: it sleeps until its deadline while the worker goes on -----------------
// A turn that can go on at once goes through a message hop (a timer chained from timers would be
// clamped to 4 ms). While the run goes at the clock's pace and animation frames come, a wait ends
// at the first animation frame past its deadline: the program runs there up to the moment, every
// deadline passed in that one task, and the picture is drawn after it (a third of the turns the
// deadlines' own timers took, and the same picture and sound: its clock is exact whatever the
// pace). Otherwise, and should animation frames stop coming, a wait goes on in one timer to just
// past its deadline. The program wakes late rather than early: a wake too early costs a turn
// more, a hop spun until the deadline costs far more.
const hop = new MessageChannel();
let sleeper = null;
let timer = null; // the one timer a wait goes on in
let pendingSeek = null; // a moment asked for, handed to the program at its next turn
let seekWaiter = null; // the ended program, waiting for a moment to go to
const counts = { pictures: 0, landed: 0, animationFrames: 0, droppedFrames: 0, turns: 0, hops: 0,
                 lateMs: 0, firstPictureAt: null };
function wake(value) {
  const w = sleeper.wake;
  sleeper = null;
  w(value);
}
// How long the sleeper has to wait, in milliseconds; 0 when it goes on now (a seek asked for, a
// turn with no deadline, or one past), null while the clock stands.
function waitMs() {
  if (pendingSeek !== null || sleeper.deadlineUs === 0) return 0;
  const left = (sleeper.deadlineUs - clockUs()) / 1000;
  if (left < 0) return 0;
  return clockRuns() ? Math.max(1, Math.ceil((left * 4) / clock.speed)) : null;
}
function check() {
  if (timer !== null) clearTimeout(timer), (timer = null);
  if (sleeper === null) return;
  ++counts.hops;
  if (pendingSeek !== null) {
    const to = pendingSeek;
    pendingSeek = null;
    return wake(to);
  }
  if (sleeper.deadlineUs === 0) return wake(-1);
  // The program goes on once the clock has passed its deadline (a clock standing at it holds the
  // program there).
  const left = (sleeper.deadlineUs - clockUs()) / 1000;
  if (left < 0) {
    counts.lateMs -= left;
    wake(-1);
  } else {
    lookLater(); // until then (otherwise until the clock runs again: its message looks here)
  }
}
// The next look at the sleeper's deadline: at once through the hop, or in a timer (a later one
// where the next animation frames look first).
let framesCome = false; // animation frames have come since the run went at the clock's pace
const framesMissedMs = 50;
function lookLater() {
  const ms = waitMs();
  if (ms === 0) hop.port2.postMessage(0);
  else if (ms !== null) timer = setTimeout(check, framesCome ? ms + framesMissedMs : ms);
}
hop.port1.onmessage = check;
// At an animation frame: the sleeper wakes if its deadline has passed, and goes on through every
// deadline that passes before the moment (sleepUntil, below), all in this task, for at most
// catchUpMs: a program that has fallen behind (a slow machine, a high speed) goes on through
// the hop, so that the worker still takes its messages and draws.
let catchingUntil = null; // while catching up, when it stops (performance.now()'s)
const catchUpMs = 10;
function catchUp() {
  if (sleeper === null || !realTimeOn) return;
  framesCome = true;
  catchingUntil = performance.now() + catchUpMs;
  try {
    check();
  } finally {
    catchingUntil = null;
  }
}
// While catching up: the sleeper goes on at once when its deadline has passed (true).
function passed(deadlineUs) {
  if (catchingUntil === null || performance.now() > catchingUntil) return false;
  if (pendingSeek !== null || deadlineUs === 0 || !clockRuns()) return false;
  const left = (deadlineUs - clockUs()) / 1000;
  if (left >= 0) return false;
  counts.lateMs -= left;
  return true;
}

// --- the picture ---------------------------------------------------------------------------------
// The program scales the picture into the canvas's own pixels as the window does; of the canvas
// only the rectangles that changed are written, straight from the program's memory.
let canvas = null, screen = null, image = null;
let targetW = 0, targetH = 0;
// The canvas's pixels in the program's memory, straight from there, not copied (the view made
// anew where the memory grew or the pixels moved).
function canvasImage(pixels, W, H) {
  if (!image || image.data.buffer !== Module.HEAPU8.buffer || image.data.byteOffset !== pixels ||
      image.width !== W || image.height !== H)
    image = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, pixels, W * H * 4), W, H);
  return image;
}
function drawPicture(whole) {
  if (!screen || !ready) return false;
  const p = Module._olf_frame(whole ? 1 : 0, targetW, targetH);
  if (!p) return false;
  const u32 = Module.HEAPU32, at = p >> 2;
  const pixels = u32[at + 3], rects = u32[at + 7] >> 2;
  const W = u32[at + 4], H = u32[at + 5];
  const picture = canvasImage(pixels, W, H);
  for (let i = 0; i < u32[at + 6]; ++i) {
    const r = rects + 4 * i;
    screen.putImageData(picture, 0, 0, u32[r], u32[r + 1], u32[r + 2], u32[r + 3]);
  }
  text = u32[at + 2] !== 0;
  ++counts.pictures;
  if (counts.firstPictureAt === null) counts.firstPictureAt = epochNow();
  return true;
}
let text = null; // the picture shown is the text screen (true) or graphics (false)

// What the page shows of the program: the moment, its refresh and act, the counters, and the
// palette where it changed. While the clock runs at most every reportMs (each write of the
// panel costs the page a layout and a paint, and nobody reads it faster); where it stands, at
// once for the picture shown.
const reportMs = 250;
let reportedAt = -Infinity;
const dac = new Uint8Array(768);
let dacSent = false;
function report(exact) {
  const now = performance.now();
  if (!exact && now - reportedAt < reportMs) return;
  reportedAt = now;
  const m = { type: 'state', exact, text, counts: { ...counts }, shown: null, palette: null };
  if (ready) {
    const p = Module._olf_clock(), f64 = Module.HEAPF64, u32 = Module.HEAPU32;
    m.shown = { us: f64[p >> 3], frame: f64[(p >> 3) + 1], time: Module.UTF8ToString(u32[(p >> 2) + 4]),
                act: Module.UTF8ToString(u32[(p >> 2) + 5]) };
    const d = Module._olf_dac(), now6 = Module.HEAPU8.subarray(d, d + 768);
    let same = dacSent;
    for (let i = 0; same && i < 768; ++i) same = now6[i] === dac[i];
    if (!same) {
      dac.set(now6);
      dacSent = true;
      const rgba = Module._olf_palette_rgba();
      m.palette = { dac: dac.slice(), rgba: Module.HEAPU8.slice(rgba, rgba + 1024) };
    }
  }
  post(m);
}
function showMoment(exact) {
  drawPicture(exact);
  report(exact);
}

// The picture and the report as the program stands: at every animation frame while the clock
// runs, once where it stands still (it came somewhere new, was paused or ended); while the run is
// made ahead in virtual time the canvas keeps what it showed. The canvas is drawn in animation
// frames only: the browser hands a worker's canvas to its compositor at the end of one (a canvas
// drawn in another task may never reach the screen).
let redraw = false, landing = false;
let final = false; // the run has come to its time to stop at: its picture, exact
let ending = null; // the exit code of a run that has ended, said once its picture is drawn
let over = false; // the canvas shows where the run stopped or ended (until it goes elsewhere)
const jobs = []; // drawing asked for by the page, done at the next animation frame
let lastFrameAt = null, frameInterval = 0;
const intervals = [];
function animationFrame(t) {
  ++counts.animationFrames;
  catchUp();
  const runs = realTimeOn && clockRuns();
  // The display's frame interval, measured over the first frames.
  if (frameInterval === 0 && lastFrameAt !== null && intervals.push(t - lastFrameAt) === 11)
    frameInterval = intervals.sort((a, b) => a - b)[5];
  // A gap of more than one and a half frames of the display lost the frames within it.
  if (runs && lastFrameAt !== null && frameInterval > 0) {
    const gap = t - lastFrameAt;
    if (gap > 1.5 * frameInterval) counts.droppedFrames += Math.round(gap / frameInterval) - 1;
  }
  lastFrameAt = runs || frameInterval === 0 ? t : null;
  if (soundPort && gatheredLength >= soundRate * feedSeconds) feedSound();
  if (final || ending !== null) {
    showMoment(true);
    if (ending !== null) post({ type: 'ended', code: ending });
    final = false;
    ending = null;
    over = true;
  } else if ((realTimeOn || over) && (runs || redraw)) {
    const exact = redraw;
    redraw = false;
    if (landing) ++counts.landed;
    landing = false;
    showMoment(exact);
  } else {
    report(false);
  }
  for (const job of jobs.splice(0)) job();
}
const ownFrames = typeof self.requestAnimationFrame === 'function';
function frameLoop(t) {
  animationFrame(t);
  self.requestAnimationFrame(frameLoop);
}

// --- the sound -----------------------------------------------------------------------------------
// The program's samples gather here and go to the output at the first animation frame once
// feedSeconds of them are there (every second frame at 60 Hz), in one message, as they came (the
// output turns them into its own form); sooner where they pile up (animation frames held back).
const feedSeconds = 1 / 40;
let soundPort = null, soundRate = 0;
let gathered = new Int16Array(8192), gatheredLength = 0;
function play(samples) {
  if (!soundPort) return;
  if (gatheredLength + samples.length > gathered.length) {
    const grown = new Int16Array(Math.max(2 * gathered.length, gatheredLength + samples.length));
    grown.set(gathered.subarray(0, gatheredLength));
    gathered = grown;
  }
  gathered.set(samples, gatheredLength);
  gatheredLength += samples.length;
  if (gatheredLength > soundRate / 10) feedSound();
}
function feedSound() {
  if (gatheredLength === 0 || !soundPort) return;
  const samples = gathered.slice(0, gatheredLength);
  gatheredLength = 0;
  soundPort.postMessage(samples, [samples.buffer]);
}

// --- the program ---------------------------------------------------------------------------------
function start(m) {
  Module = self.Module = {
    noInitialRun: true,
    wasmBinary: m.wasm,
    print: (text) => post({ type: 'print', text, error: false }),
    printErr: (text) => post({ type: 'print', text, error: true }),
    // A wasm file that is broken ends the loading here, with the browser's words.
    onAbort: (what) => post({ type: 'failed', what: String(what || 'unknown error') }),
    onRuntimeInitialized: () => {
      Module.FS.mkdir('/data');
      // A file that did not come stays away: the program says which one it misses.
      for (const f of m.files)
        if (f.buffer) Module.FS.writeFile('/data/' + f.name, new Uint8Array(f.buffer));
      ready = true;
      post({ type: 'running' });
      Module._olf_speed(clock.speed);
      if (soundRate) Module._olf_sound_rate(soundRate);
      Module.callMain(m.args);
    },
    page: {
      nowUs: () => Math.max(0, clockUs()),
      sleepUntil: (tUs, wakeUp) => {
        ++counts.turns;
        // Caught up at an animation frame: it goes on in this task, without putting its stack
        // aside (the wake is at once).
        if (passed(tUs)) return wakeUp(-1);
        sleeper = { deadlineUs: tUs, wake: wakeUp };
        // A wait with time left goes straight to its timer, one turn less.
        lookLater();
      },
      realTime: (tUs) => {
        clock = { base: tUs, since: null, speed: clock.speed };
        realTimeOn = true;
        framesCome = false;
        redraw = landing = true;
        post({ type: 'realTime', us: tUs, rate: Module._olf_run_sound_rate() });
      },
      play,
      showFinal: () => (final = true),
      ended: (code) => {
        feedSound();
        // A run that did not start (a bad link) has no picture to show.
        if (code !== 2) ending = code;
        else post({ type: 'ended', code });
      },
      waitForSeek: (wakeUp) => {
        if (pendingSeek === null) return (seekWaiter = wakeUp);
        const to = pendingSeek;
        pendingSeek = null;
        wakeUp(to);
      },
      message: (text) => post({ type: 'message', text }),
    },
  };
  const url = URL.createObjectURL(new Blob([m.script], { type: 'text/javascript' }));
  try {
    importScripts(url);
  } catch (e) {
    post({ type: 'failed', what: 'olf.js: ' + e.message });
  } finally {
    URL.revokeObjectURL(url);
  }
}

// The page's questions: for its screenshot, its link, and its tests.
const answers = {
  // The picture shown at its own size, RGBA bytes.
  picture: () => {
    const p = Module._olf_picture(), u32 = Module.HEAPU32, at = p >> 2;
    const width = u32[at], height = u32[at + 1];
    return { width, height, data: Module.HEAPU8.slice(u32[at + 2], u32[at + 2] + width * height * 4) };
  },
  // The canvas as the next animation frame leaves it, RGBA bytes.
  canvas: (m, answer) =>
    jobs.push(() => {
      const d = screen.getImageData(0, 0, canvas.width, canvas.height);
      answer({ width: d.width, height: d.height, data: d.data });
    }),
  // The moment shown and the keys of the run so far, as a key script.
  moment: () => {
    return { us: Module.HEAPF64[Module._olf_clock() >> 3],
             keys: Module.UTF8ToString(Module._olf_key_script()) };
  },
  // The text screen's 4000 bytes as the program's memory holds them now.
  textScreen: () => {
    const p = Module._olf_text_screen();
    return Module.HEAPU8.slice(p, p + 4000);
  },
  // An image drawn over the canvas at the next animation frame (the program's own picture comes
  // back with redraw).
  draw: (m, answer) => jobs.push(() => answer(screen.drawImage(m.bitmap, 0, 0) || true)),
  redraw: (m, answer) => jobs.push(() => answer(drawPicture(true))),
};
const later = new Set(['canvas', 'draw', 'redraw']); // answered at the next animation frame

self.onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case 'canvas':
      canvas = m.canvas;
      screen = canvas.getContext('2d', { alpha: false });
      if (ownFrames) self.requestAnimationFrame(frameLoop);
      else post({ type: 'wantFrames' });
      break;
    case 'size':
      targetW = canvas.width = m.width;
      targetH = canvas.height = m.height;
      // The canvas is cleared: the picture again, whole (while a seek is made, once it lands).
      redraw = true;
      break;
    case 'start':
      clock.speed = m.speed;
      start(m);
      break;
    case 'clock': {
      const stood = !clockRuns();
      if (ready && m.speed !== clock.speed) Module._olf_speed(m.speed);
      clock = { base: m.base, since: m.since, speed: m.speed };
      // Where it comes to stand the picture and the panel are made exact for it.
      if (!stood && !clockRuns()) redraw = true;
      check();
      break;
    }
    case 'seek':
      realTimeOn = false;
      framesCome = false;
      final = false;
      ending = null;
      over = false;
      gatheredLength = 0;
      if (soundPort) soundPort.postMessage('drop'); // what is queued of this run is not heard
      if (seekWaiter) {
        const w = seekWaiter;
        seekWaiter = null;
        w(m.to);
      } else {
        pendingSeek = m.to;
        hop.port2.postMessage(0);
      }
      break;
    case 'keys':
      if (ready)
        for (let i = 0; i + 1 < m.keys.length; i += 2) Module._olf_type(m.keys[i], m.keys[i + 1]);
      break;
    case 'sound':
      soundPort = m.port;
      soundRate = m.rate;
      if (ready) Module._olf_sound_rate(m.rate);
      break;
    case 'frame':
      animationFrame(m.t - performance.timeOrigin);
      break;
    case 'ask': {
      const answer = (value) =>
        post({ type: 'answer', id: m.id, value }, value && value.data ? [value.data.buffer] : []);
      if (!ready || !screen || !(m.what in answers)) answer(null);
      else if (later.has(m.what)) answers[m.what](m, answer);
      else answer(answers[m.what](m));
      break;
    }
  }
};
