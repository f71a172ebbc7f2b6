// The web page in a real browser: Debian's chromium, headless, driven by puppeteer-core.
//
// It serves the built page from this machine's loopback, then checks that the page loads with
// no console error, that the start picture shows in text mode, that a key typed in the browser
// reaches the countdown, that sound reaches the AudioWorklet, that in the deterministic mode
// the canvas equals the native headless snapshot at the same instants, pixel for pixel, the
// picture itself and as the window scales it to the canvas's size, and that the study panel's links, timeline, steps, pause and speeds come to
// the native run's pictures and pace. It prints what it measured (load to first picture, the
// .wasm's size). The sound output's worklet is also run on its own, with a stand-in for its scope.
//
//   OLF_SITE       the page's folder (default: ../../build-web/site)
//   OLF_NATIVE     the native build with olf and its data files (default: ../../build)
//   OLF_CHROMIUM   the browser (default: /usr/bin/chromium)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.env.OLF_SITE || path.join(here, '../../build-web/site'));
const native = path.resolve(process.env.OLF_NATIVE || path.join(here, '../../build'));
const chromium = process.env.OLF_CHROMIUM || '/usr/bin/chromium';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
let server, base, browser, profile;
// The page's canvas in its 1024 x 800 window, in device pixels: the size the native runs' pictures
// are also written as the window shows them.
let canvasSize;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'olf-web-test-'));

before(async () => {
  server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(site, name || 'index.html');
    // A page opened with drop=NAME in its address is served without that data file.
    const dropped = new URL(req.headers.referer || 'http://x/', 'http://x').searchParams.get('drop');
    if (dropped && dropped === name) {
      res.writeHead(404).end();
      return;
    }
    // cut=NAME: that file is served cut to its first half, as an interrupted copy leaves it.
    const cut = new URL(req.headers.referer || 'http://x/', 'http://x').searchParams.get('cut');
    if (cut && cut === name && fs.existsSync(file)) {
      const whole = fs.readFileSync(file);
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(whole.subarray(0, whole.length >> 1));
      return;
    }
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}/`;
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'olf-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                '--autoplay-policy=user-gesture-required', '--window-size=1024,800'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                     defaultViewport: { width: 1024, height: 800 } });
  const page = await browser.newPage();
  await page.goto(base + '?t=0', { waitUntil: 'load' });
  canvasSize = await page.evaluate(() => window.olfPage.box());
  await page.close();
});

// A native snapshot's file as the window shows it at the canvas's size (--snapshot-size).
const shownFile = (png, size = canvasSize) => png.replace(/\.png$/, `-${size[0]}x${size[1]}.png`);
const snapshotSize = (size = canvasSize) => ['--snapshot-size', `${size[0]}x${size[1]}`];

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(profile, { recursive: true, force: true });
  fs.rmSync(scratch, { recursive: true, force: true });
});

// A fresh page that gathers every console error, uncaught exception and failed request.
async function open(query) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (m) => m.type() === 'error' && errors.push('console: ' + m.text()));
  page.on('pageerror', (e) => errors.push('exception: ' + e.message));
  page.on('requestfailed', (r) => errors.push('request failed: ' + r.url()));
  page.on('response', (r) => r.status() >= 400 && errors.push(`HTTP ${r.status()}: ${r.url()}`));
  await page.goto(base + (query || ''), { waitUntil: 'load' });
  return { page, errors };
}

const state = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.olfPage.state)));
const waitFor = (page, fn, timeout, ...args) =>
  page.waitForFunction(fn, { timeout, polling: 50 }, ...args);

// The text screen's bytes as the program's memory holds them now (the program's worker says).
const textScreen = (page) => page.evaluate(() => window.olfPage.textScreen());

// A PNG file's pixels, drawn into a canvas of its size in the page.
const pngCanvas = `async (b64) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }),
                                         { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const c = document.createElement('canvas');
  c.width = bitmap.width;
  c.height = bitmap.height;
  c.getContext('2d', { alpha: false }).drawImage(bitmap, 0, 0);
  return c;
}`;

// Two PNG images (bytes) in the page's eyes: how many pixels differ and the first that does, or
// their sizes where those differ.
const pngsDiffer = (page, a, b) =>
  page.evaluate(async (pngCanvas, a, b) => {
    const load = eval(pngCanvas);
    const [ca, cb] = [await load(a), await load(b)];
    if (ca.width !== cb.width || ca.height !== cb.height) return { sizes: [[ca.width, ca.height], [cb.width, cb.height]] };
    const pa = ca.getContext('2d').getImageData(0, 0, ca.width, ca.height).data;
    const pb = cb.getContext('2d').getImageData(0, 0, cb.width, cb.height).data;
    let n = 0, first = -1;
    for (let i = 0; i < pa.length; i += 4)
      if (pa[i] !== pb[i] || pa[i + 1] !== pb[i + 1] || pa[i + 2] !== pb[i + 2]) {
        if (first < 0) first = i / 4;
        ++n;
      }
    return { n, first };
  }, pngCanvas, a.toString('base64'), b.toString('base64'));

// The native run's picture against the page's: the pictures at their own size, and the canvas
// against the native picture as the window shows it at the canvas's size.
async function compareWithNative(page, pngFile, size = canvasSize) {
  const b64 = (f) => fs.readFileSync(f).toString('base64');
  return page.evaluate(async (pngCanvas, own, shown) => {
    const load = eval(pngCanvas);
    const P = window.olfPage;
    const [reference, scaled, picture, canvas] =
      [await load(own), await load(shown), await P.picture(), await P.canvasPixels()];
    const pixels = (c) => c.getContext('2d', { alpha: false }).getImageData(0, 0, c.width, c.height).data;
    const differ = (a, b) => {
      let n = 0, first = -1;
      for (let i = 0; i < a.length; i += 4)
        if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
          if (first < 0) first = i / 4;
          ++n;
        }
      return { n, first };
    };
    const result = { nativeSize: [reference.width, reference.height],
                     pageSize: [picture.width, picture.height],
                     scaledSize: [scaled.width, scaled.height],
                     canvasSize: [canvas.width, canvas.height] };
    if (reference.width === picture.width && reference.height === picture.height)
      result.picture = differ(pixels(reference), pixels(picture));
    if (scaled.width === canvas.width && scaled.height === canvas.height)
      result.canvas = differ(pixels(scaled), canvas.data);
    return result;
  }, pngCanvas, b64(pngFile), b64(shownFile(pngFile, size)));
}

// Draws a native snapshot as the window shows it into the page's canvas (in the program's worker).
const showNative = (page, file) =>
  page.evaluate(async (pngCanvas, b64) => {
    const shown = await eval(pngCanvas)(b64);
    await window.olfPage.draw(await createImageBitmap(shown));
  }, pngCanvas, fs.readFileSync(shownFile(file)).toString('base64'));

// The canvas on the screen, as the browser composites it, once it holds what is asked for: the
// worker's canvas reaches the screen in the compositor's own time, so the screen is taken again
// until it does (or for at most 20 s, and then as it stands). Taken within the window as it is
// (a capture beyond it would lay the page out at another size, and back, for each picture).
async function screenOnceIt(page, holds) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const shot = await page.screenshot({ clip: await canvasBox(page), captureBeyondViewport: false });
    if (Date.now() > deadline || (await holds(shot))) return shot;
  }
}

// The native headless run's pictures at the given times (seconds), with its keys; their files.
function nativeShots(keys, times, name, size = canvasSize) {
  const shots = times.map((t, i) => path.join(scratch, `${name}-${i}.png`));
  const args = ['--headless', '--data', native, '--until', String(Math.max(...times) + 0.1),
                ...times.flatMap((t, i) => ['--snapshot', `${t}:${shots[i]}`]), ...snapshotSize(size)];
  if (keys) args.push('--keys', keys);
  const run = spawnSync(path.join(native, 'olf'), args,
                        { encoding: 'utf8', env: { ...process.env, BLASTER: '' } });
  assert.equal(run.status, 0, run.stderr);
  return shots;
}

// The page's picture and canvas hold the native snapshot's, pixel for pixel.
async function assertShowsNative(page, file, what, size = canvasSize) {
  const r = await compareWithNative(page, file, size);
  assert.deepEqual(r.pageSize, r.nativeSize, `${what}: the picture's size`);
  assert.equal(r.picture.n, 0, `${what}: ${r.picture.n} pixels differ, the first at ${r.picture.first}`);
  assert.deepEqual(r.canvasSize, r.scaledSize, `${what}: the canvas's size`);
  assert.equal(r.canvas.n, 0, `${what}: ${r.canvas.n} canvas pixels differ from the window's`);
}

// A PNG's palette (PLTE), as red, green, blue bytes.
function pngPalette(file) {
  const png = fs.readFileSync(file);
  for (let at = 8; at < png.length; at += 12 + png.readUInt32BE(at))
    if (png.toString('latin1', at + 4, at + 8) === 'PLTE')
      return png.subarray(at + 8, at + 8 + png.readUInt32BE(at));
  throw new Error(`${file} has no palette`);
}

// The run has come to the moment it was sent to, and the page has drawn it there: the count
// of such arrivals reaches n.
const landed = (page, n) =>
  waitFor(page, (n) => window.olfPage.state.landed >= n && window.olfPage.state.seeking === null,
          120000, n);
const shown = (page) => page.evaluate(() => window.olfPage.state.shown);

// The link to the moment shown, as the panel gives it once its button is pressed.
async function copyLink(page) {
  const before = await page.evaluate(() => window.olfPage.state.link);
  await page.click('#copylink');
  await waitFor(page, (l) => window.olfPage.state.link !== l, 10000, before);
  return page.$eval('#link', (e) => e.href);
}

// Where the canvas stands on the page, in whole CSS pixels.
const canvasBox = (page) =>
  page.$eval('#screen', (e) => {
    const r = e.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
  });

test('the page is built: its files and the size of its program', () => {
  for (const f of ['index.html', 'olf.js', 'olf.wasm', 'olf-page.js', 'olf-audio.js',
                   'OLF.000', 'OLF.001', 'OLF.002', 'OLF.003', 'OLF.004', 'OLF.005'])
    assert.ok(fs.existsSync(path.join(site, f)), `${f} in ${site}`);
  console.log(`# olf.wasm: ${fs.statSync(path.join(site, 'olf.wasm')).size} bytes`);
});

test('a link with a time to stop at leaves the canvas as the native run shows that instant', async () => {
  const keys = '11:Space,30:Enter';
  const times = [1, 20, 40, 60];
  const shots = times.map((t) => path.join(scratch, `native-${t}.png`));
  const run = spawnSync(path.join(native, 'olf'),
                        ['--headless', '--data', native, '--keys', keys, '--until', '60',
                         ...times.flatMap((t, i) => ['--snapshot', `${t}:${shots[i]}`]),
                         ...snapshotSize()],
                        { encoding: 'utf8', env: { ...process.env, BLASTER: '' } });
  assert.equal(run.status, 0, run.stderr);
  for (const [i, t] of times.entries()) {
    const { page, errors } = await open(`?keys=${keys}&until=${t}`);
    const started = Date.now();
    await waitFor(page, () => window.olfPage.state.phase === 'ended', 120000);
    const s = await state(page);
    assert.equal(s.exitCode, 0, `the run to ${t} s ended with ${s.exitCode}`);
    const r = await compareWithNative(page, shots[i]);
    assert.deepEqual(r.pageSize, r.nativeSize, `${t} s: the picture's size`);
    assert.equal(r.picture.n, 0, `${t} s: ${r.picture.n} pixels differ, the first at ${r.picture.first}`);
    assert.deepEqual(r.canvasSize, r.scaledSize, `${t} s: the canvas's size`);
    assert.equal(r.canvas.n, 0, `${t} s: ${r.canvas.n} canvas pixels differ from the window's`);
    // On the screen, as the browser composites it: the window's picture itself (the canvas is
    // copied to the screen, not scaled again), and the same as the native one drawn into the
    // same canvas.
    const window_ = fs.readFileSync(shownFile(shots[i]));
    let onScreen;
    const shown = await screenOnceIt(page, async (shot) =>
      (onScreen = await pngsDiffer(page, shot, window_)).n === 0);
    assert.equal(onScreen.n, 0, `${t} s: the screen against the window's picture: ${JSON.stringify(onScreen)}`);
    // Another instant's picture drawn over it first, so that the native one is seen to arrive.
    const other = i > 0 ? i - 1 : i + 1;
    await showNative(page, shots[other]);
    const otherShown = await screenOnceIt(page, async (shot) => !shot.equals(shown));
    assert.ok(!shown.equals(otherShown), `${t} s: the screen tells ${times[other]} s apart`);
    await showNative(page, shots[i]);
    const nativeShown = await screenOnceIt(page, async (shot) => shot.equals(shown));
    assert.ok(shown.equals(nativeShown), `${t} s: the screen shows the page's picture as the native one`);
    // The page's own picture back in its canvas.
    await page.evaluate(() => window.olfPage.redraw());
    if (i > 0) {
      // The comparison tells instants apart: the picture of another time differs.
      const other = await compareWithNative(page, shots[i - 1]);
      assert.ok(!other.picture || !other.canvas || (other.picture.n > 0 && other.canvas.n > 0),
                `${t} s against ${times[i - 1]} s`);
    }
    if (t === 1) {
      assert.equal(s.text, true, 'the start picture shows in text mode');
      const bytes = fs.readFileSync(shots[i] + '.bin');
      assert.deepEqual(await textScreen(page), Array.from(bytes), 'the text screen at 1 s');
    }
    console.log(`# ${t} s of virtual time in ${Date.now() - started} ms; canvas ` +
                `${r.canvasSize.join(' x ')}; page load to first picture ${s.firstPictureMs.toFixed(0)} ms`);
    assert.deepEqual(errors, []);
    await page.close();
  }
});

test('a window resized: the canvas takes the new box in device pixels and shows the window\'s picture at that size', async () => {
  const keys = '11:Space,30:Enter';
  const [at40] = nativeShots(keys, [40], 'unresized');
  // Paused at a moment, and where a link's run has stopped at its time (the run over, nothing
  // more to come from it but the picture it left).
  for (const [query, arrived] of [[`?t=40&keys=${keys}`, (page) => landed(page, 1)],
                                  [`?keys=${keys}&until=40`, (page) =>
                                    waitFor(page, () => window.olfPage.state.phase === 'ended', 120000)]]) {
    const { page, errors } = await open(query);
    await arrived(page);
    await page.setViewport({ width: 901, height: 637 });
    await waitFor(page, (w) => window.olfPage.box()[0] !== w, 10000, canvasSize[0]);
    const size = await page.evaluate(() => window.olfPage.box());
    assert.deepEqual(size.map((x) => x % 2), [0, 0], `even sizes: ${size}`);
    const [resized] = nativeShots(keys, [40], 'resized', size);
    await assertShowsNative(page, resized, `${query} resized to ${size.join(' x ')}`, size);
    let onScreen;
    await screenOnceIt(page, async (shot) =>
      (onScreen = await pngsDiffer(page, shot, fs.readFileSync(shownFile(resized, size)))).n === 0);
    assert.equal(onScreen.n, 0, `${query}: the screen against the window's picture: ${JSON.stringify(onScreen)}`);
    // And back to the first size: the picture there again.
    await page.setViewport({ width: 1024, height: 800 });
    await waitFor(page, (w) => window.olfPage.box()[0] === w, 10000, canvasSize[0]);
    await assertShowsNative(page, at40, `${query} back to ${canvasSize.join(' x ')}`);
    assert.deepEqual(errors, [], query);
    await page.close();
  }
});

test('in real time: the start picture, a key that ends the countdown, and the sound', async () => {
  const { page, errors } = await open('');
  await waitFor(page, () => window.olfPage.state.phase === 'ready', 30000);
  assert.equal(await page.$eval('#start', (e) => e.hidden), false, 'the page asks for a click');
  await page.click('#start');
  await waitFor(page, () => window.olfPage.state.pictures > 0, 10000);
  let s = await state(page);
  assert.equal(s.text, true, 'the first picture is the text screen');
  // The start picture stands on the text screen above where the prompt is written.
  const start = fs.readFileSync(path.join(native, 'OLF.004'));
  const screen = await textScreen(page);
  assert.deepEqual(screen.slice(0, 160 * 16), Array.from(start.subarray(0, 160 * 16)),
                   'the start picture on the text screen');
  console.log(`# page load to the start button: ${s.startedMs.toFixed(0)} ms (with the click); ` +
              `to the first picture ${s.firstPictureMs.toFixed(0)} ms, ` +
              `${(s.firstPictureMs - s.startedMs).toFixed(0)} ms after the click`);
  // The countdown's ticks reach the sound output.
  await waitFor(page, () => window.olfPage.clockMs() > 3000, 15000);
  await waitFor(page, () => (window.olfPage.state.sound || {}).peak > 0, 5000);
  s = await state(page);
  assert.equal(s.soundKind, 'AudioWorklet');
  assert.ok(s.sound.received > 0 && s.sound.played > 0, JSON.stringify(s.sound));
  assert.equal(s.text, true, 'still the countdown');
  // A key typed in the browser ends the countdown long before its ten seconds.
  await page.keyboard.press('KeyX');
  const pressedAt = await page.evaluate(() => window.olfPage.clockMs());
  await waitFor(page, () => window.olfPage.state.text === false, 5000);
  const graphicsAt = await page.evaluate(() => window.olfPage.clockMs());
  assert.ok(graphicsAt - pressedAt < 2500, `graphics ${graphicsAt - pressedAt} ms after the key`);
  assert.ok(graphicsAt < 9000, `graphics at ${graphicsAt} ms of the program's clock`);

  // The buttons: the screenshot is a PNG of the picture at its own size; fullscreen is the stage.
  const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const cdp = await page.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#screenshot');
  const deadline = Date.now() + 5000;
  let shots = [];
  while (Date.now() < deadline) {
    shots = fs.readdirSync(downloads).filter((f) => /^olf-[0-9.]+s\.png$/.test(f));
    if (shots.length) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(shots.length, 1, 'one screenshot downloaded');
  const png = fs.readFileSync(path.join(downloads, shots[0]));
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [320, 400]);
  await page.click('#fullscreen');
  await waitFor(page, () => document.fullscreenElement === document.getElementById('stage'), 5000);
  // And back (in fullscreen the browser keeps Esc for itself, to leave it).
  await page.evaluate(() => document.exitFullscreen());
  await waitFor(page, () => document.fullscreenElement === null, 5000);

  // Esc leaves the demo (read by the frame loop's first frame, after the intro): the closing
  // sound, the end picture in text mode, and a key ends it.
  await page.keyboard.press('Escape');
  await waitFor(page, () => window.olfPage.state.text === true, 45000);
  const end = fs.readFileSync(path.join(native, 'OLF.005'));
  assert.deepEqual(await textScreen(page), Array.from(end), 'the end picture');
  await page.keyboard.press('Enter');
  await waitFor(page, () => window.olfPage.state.phase === 'ended', 5000);
  s = await state(page);
  assert.equal(s.exitCode, 0);
  console.log(`# in real time: ${s.pictures} pictures in ${s.animationFrames} animation frames, ` +
              `${s.droppedFrames} dropped; sound ${JSON.stringify(s.sound)}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a bad link says what is wrong and runs nothing', async () => {
  for (const [query, said] of [['?keys=3:Nope&until=5', /keys: .*Nope/],
                               ['?t=soon', /t: not a time in seconds: 'soon'/],
                               ['?from=90000', /from: at most 86400 s/],
                               ['?t=5&from=3', /t and from: one moment/],
                               ['?t=50&until=40', /50\.000 s is not before until 40\.000 s/],
                               ['?speaker-volume=101&until=5', /speaker-volume: not a usable value: '101'/],
                               ['?card-volume=loud&until=5', /card-volume: not a usable value: 'loud'/]]) {
    const { page, errors } = await open(query);
    await waitFor(page, () => window.olfPage.state.phase === 'ended', 30000);
    assert.equal((await state(page)).exitCode, 2, query);
    assert.match(await page.$eval('#status', (e) => e.textContent), said, query);
    assert.deepEqual(errors, [], query);
    await page.close();
  }
});

test('a data file that is missing: the program says which, on its text screen, and ends with 1', async () => {
  const { page, errors } = await open('?until=5&drop=OLF.005');
  await waitFor(page, () => window.olfPage.state.phase === 'ended', 30000);
  const s = await state(page);
  assert.equal(s.exitCode, 1);
  assert.equal(s.text, true);
  const screen = String.fromCharCode(...(await textScreen(page)).filter((_, i) => i % 2 === 0));
  assert.match(screen, /Couldn't find OLF\.005/);
  assert.match(await page.$eval('#status', (e) => e.textContent), /exit code 1/);
  // The one failed request and the program's own message, and nothing else.
  assert.equal(errors.filter((e) => !/OLF\.005/.test(e) && !/404/.test(e)).length, 0, errors.join('\n'));
  await page.close();
});

test('a program that does not load is said on the page, not left at Loading', async () => {
  for (const query of ['?drop=olf.wasm', '?cut=olf.wasm', '?drop=olf.js', '?drop=olf-helpers.js']) {
    const { page } = await open(query);
    await waitFor(page, () => window.olfPage.state.phase === 'failed', 30000);
    const status = await page.$eval('#status', (e) => e.textContent);
    assert.match(status, /could not be loaded \(olf(-helpers)?\.(wasm|js)/, query);
    assert.equal(await page.$eval('#start', (e) => e.hidden), true, query);
    await page.close();
  }
  // A browser whose canvas cannot be handed to a worker is told so.
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => delete HTMLCanvasElement.prototype.transferControlToOffscreen);
  await page.goto(base, { waitUntil: 'load' });
  await waitFor(page, () => window.olfPage.state.phase === 'failed', 30000);
  assert.match(await page.$eval('#status', (e) => e.textContent), /could not be loaded \(.*OffscreenCanvas/);
  await page.close();
});

test('a hidden tab pauses the demo and its clock, and it goes on when shown', async () => {
  const { page, errors } = await open('');
  await waitFor(page, () => window.olfPage.state.phase === 'ready', 30000);
  await page.click('#start');
  await waitFor(page, () => window.olfPage.clockMs() > 1000, 10000);
  const other = await browser.newPage();
  await other.bringToFront();
  await waitFor(page, () => document.hidden, 5000);
  const hidden = await page.evaluate(() => [window.olfPage.clockMs()]);
  await new Promise((r) => setTimeout(r, 1500));
  const later = await page.evaluate(() => [window.olfPage.clockMs()]);
  assert.ok(later[0] - hidden[0] < 100, `the clock moved ${later[0] - hidden[0]} ms while hidden`);
  await page.bringToFront();
  await other.close();
  await waitFor(page, (t) => window.olfPage.clockMs() > t + 500, 5000, later[0]);
  assert.equal((await state(page)).phase, 'running');
  assert.deepEqual(errors, []);
  await page.close();
});

test('a moment: a link opens the run paused there as the native run shows it; the timeline, steps and a copied link go on from there', async () => {
  const keys = '11:Space,30:Enter';
  const [at40, at20] = nativeShots(keys, [40, 20], 'moment');
  // With the link's other settings, which the copied link carries on.
  const { page, errors } = await open(`?t=40&keys=${keys}&volume=50&sound=authentic`);
  await landed(page, 1);
  let s = await state(page);
  assert.equal(s.phase, 'running');
  assert.equal(s.paused, true, 'a link to a moment opens paused');
  assert.equal(await page.$eval('#start', (e) => e.hidden), true, 'with nothing over the picture');
  await assertShowsNative(page, at40, '?t=40');
  // The panel: the refresh under way at 40 s, its start as m:ss.mmm (within a refresh before),
  // the act.
  const frame = Math.floor(40 * 70.086);
  assert.equal(await page.$eval('#refresh', (e) => e.textContent), String(frame));
  const [m, sec] = (await page.$eval('#time', (e) => e.textContent)).split(':');
  const ms = (Number(m) * 60 + Number(sec)) * 1000;
  assert.ok(ms <= 40000 && ms > 40000 - 1000 / 70.086, `the refresh's start ${ms} ms`);
  assert.equal(await page.$eval('#act', (e) => e.textContent), 'frame loop');
  // The swatches are the native picture's palette, and a swatch tells its DAC entry in 6 bits.
  const swatches = await page.evaluate(() => Array.from(
    window.olfPage.palette.getContext('2d').getImageData(0, 0, 16, 16).data));
  const plte = pngPalette(at40);
  for (let i = 0; i < 256; ++i)
    assert.deepEqual(swatches.slice(i * 4, i * 4 + 3), Array.from(plte.subarray(i * 3, i * 3 + 3)),
                     `colour ${i}`);
  const box = await page.$eval('#palette', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width / 16, h: r.height / 16 };
  });
  for (const i of [0, 37, 255]) {
    await page.mouse.move(box.x + ((i % 16) + 0.5) * box.w, box.y + (Math.floor(i / 16) + 0.5) * box.h);
    const six = Array.from(plte.subarray(i * 3, i * 3 + 3), (c) => Math.round((c * 63) / 255));
    assert.equal(await page.$eval('#swatch', (e) => e.textContent), `colour ${i}: ${six.join(' ')}`);
  }

  // The timeline goes to 20 s, still paused.
  await page.$eval('#timeline', (e) => {
    e.value = '20';
    e.dispatchEvent(new Event('change'));
  });
  await landed(page, 2);
  await assertShowsNative(page, at20, 'the timeline at 20 s');
  assert.equal((await state(page)).paused, true);
  // Steps from there: a second on (70 refreshes) with its button, one refresh with Right, as
  // the window's keys have them while paused.
  const from = await shown(page);
  await page.click('#steps [data-refreshes="70"]');
  await landed(page, 3);
  await page.keyboard.press('ArrowRight');
  await landed(page, 4);
  const stepped = await shown(page);
  assert.equal(stepped.frame, from.frame + 71, 'the refresh 71 on');
  const [atStep] = nativeShots(keys, [stepped.us / 1e6], 'step');
  await assertShowsNative(page, atStep, `71 refreshes on from 20 s (${stepped.us} us)`);
  assert.ok((await compareWithNative(page, at20)).picture.n > 0, 'the steps moved the picture');
  // The copied link makes the same moment again.
  const link = await copyLink(page);
  const settings = new URL(link).searchParams;
  assert.match(settings.get('t'), /^21\.0\d{5}$/);
  assert.deepEqual([settings.get('keys'), settings.get('volume'), settings.get('sound')],
                   ['11.000000: ,30.000000:Enter', '50', 'authentic']);
  const again = await browser.newPage();
  await again.goto(link, { waitUntil: 'load' });
  await landed(again, 1);
  await assertShowsNative(again, atStep, 'the copied link');
  await again.close();
  assert.deepEqual(errors, []);
  await page.close();
});

test('the first visit: the start picture under the start overlay, the title and the keys', async () => {
  const [atStart] = nativeShots('', [0], 'first');
  const { page, errors } = await open('');
  await waitFor(page, () => window.olfPage.state.phase === 'ready', 30000);
  await landed(page, 1);
  assert.equal(await page.$eval('#start', (e) => e.hidden), false, 'the page asks for a click');
  assert.deepEqual(await textScreen(page), Array.from(fs.readFileSync(path.join(native, 'OLF.004'))),
                   'the start picture, whole, on the text screen');
  await assertShowsNative(page, atStart, 'the start picture');
  assert.equal(await page.$eval('#panel h1', (e) => e.textContent), 'OLF');
  const legend = await page.$$eval('#legend dt', (l) => l.map((e) => e.textContent));
  for (const key of ['S', 'Esc', 'Enter', 'any key', 'Pause', 'Home'])
    assert.ok(legend.includes(key), `the legend names ${key}: ${legend}`);
  // The panel stands beside the picture, never over it.
  const [stage, panel] = await page.$$eval(['#stage', '#panel'].join(','), (l) =>
    l.map((e) => e.getBoundingClientRect().toJSON()));
  assert.ok(panel.left >= stage.right, `the panel at ${panel.left}, the stage to ${stage.right}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('playing from a moment: pause, speeds, and a copied link that carries the keys typed', async () => {
  const { page, errors } = await open('?from=3');
  await waitFor(page, () => window.olfPage.state.phase === 'ready', 30000);
  assert.equal(await page.evaluate(() => window.olfPage.clockMs()), 3000, 'from=3 stands at 3 s');
  await page.click('#start');
  await waitFor(page, () => window.olfPage.clockMs() > 3200, 10000);
  assert.equal((await state(page)).paused, false, 'it plays on');
  // A key typed in the countdown ends it.
  await page.keyboard.press('KeyX');
  await waitFor(page, () => window.olfPage.state.text === false, 10000);
  // Speeds: the program's clock against the page's own (loosely: the pace, not its exactness).
  const pace = async (quarters, programMs) => {
    await page.click(`#speeds [data-quarters="${quarters}"]`);
    const before = await page.evaluate(() => [window.olfPage.clockMs(), performance.now(),
                                              (window.olfPage.state.sound || {}).received || 0]);
    await waitFor(page, (t) => window.olfPage.clockMs() > t, 60000, before[0] + programMs);
    await waitFor(page, (n) => (window.olfPage.state.sound || {}).received > n, 10000, before[2]);
    const after = await page.evaluate(() => [window.olfPage.clockMs(), performance.now(),
                                             window.olfPage.state.sound.received]);
    return { program: after[0] - before[0], real: after[1] - before[1], samples: after[2] - before[2] };
  };
  const fast = await pace(16, 4000);
  assert.ok(fast.program > 2 * fast.real, `at 4: ${fast.program} ms of the program in ${fast.real} ms`);
  // The sound is heard at that pace, not four times as much of it.
  const rate = await page.evaluate(() => window.olfPage.soundRate());
  assert.ok(fast.samples < 2 * rate * (fast.real / 1000),
            `at 4: ${fast.samples} samples in ${fast.real} ms at ${rate} Hz`);
  const slow = await pace(1, 500);
  assert.ok(slow.program < slow.real / 2, `at 1/4: ${slow.program} ms of the program in ${slow.real} ms`);
  await page.click('#speeds [data-quarters="4"]');
  // The timeline while playing: the run is made again to there and plays on.
  const arrivals = (await state(page)).landed;
  await page.$eval('#timeline', (e) => {
    e.value = '5';
    e.dispatchEvent(new Event('change'));
  });
  await landed(page, arrivals + 1);
  await waitFor(page, () => window.olfPage.clockMs() > 5200, 10000);
  assert.equal((await state(page)).paused, false, 'it plays on after the timeline');
  // Paused, the clock stands over many animation frames.
  await page.click('#play');
  const paused = await page.evaluate(() => [window.olfPage.clockMs(), window.olfPage.state.animationFrames]);
  await waitFor(page, (n) => window.olfPage.state.animationFrames > n + 20, 10000, paused[1]);
  assert.equal(await page.evaluate(() => window.olfPage.clockMs()), paused[0], 'the clock stood');
  assert.equal(await page.$eval('#play', (e) => e.textContent), 'Go on');
  // The link to the moment carries the key typed: the native run with its keys shows the same
  // picture there, and so does the link opened.
  const link = new URL(await copyLink(page));
  const keys = link.searchParams.get('keys');
  assert.match(keys || '', /^\d+\.\d{6}:x$/, 'the key typed, to the microsecond');
  const t = link.searchParams.get('t');
  const [atPause] = nativeShots(keys, [Number(t)], 'paused');
  await assertShowsNative(page, atPause, `paused at ${t} s`);
  const again = await browser.newPage();
  await again.goto(link.href, { waitUntil: 'load' });
  await landed(again, 1);
  await assertShowsNative(again, atPause, 'the copied link');
  await again.close();
  assert.deepEqual(errors, []);
  await page.close();
});

test('after the end the steps and the timeline go back into the run', async () => {
  const { page, errors } = await open('?until=5');
  await waitFor(page, () => window.olfPage.state.phase === 'ended', 30000);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Stopped at 5 s');
  const end = await shown(page);
  assert.equal(end.us, 5000000);
  // Left, as the window's key paused: the refresh before, made again and shown paused.
  await page.keyboard.press('ArrowLeft');
  await landed(page, 1);
  let s = await state(page);
  assert.deepEqual([s.phase, s.paused, s.shown.frame], ['running', true, end.frame - 1]);
  // Going on from there, the run stops at the link's time again when the clock gets there.
  await page.click('#play');
  await waitFor(page, () => window.olfPage.state.phase === 'ended', 30000);
  assert.ok((await page.evaluate(() => window.olfPage.clockMs())) >= 5000, 'not before 5 s');
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Stopped at 5 s');
  await page.$eval('#timeline', (e) => {
    e.value = '2';
    e.dispatchEvent(new Event('change'));
  });
  await waitFor(page, () => window.olfPage.state.phase === 'running' && !window.olfPage.state.seeking &&
                            (window.olfPage.state.shown || {}).us === 2000000, 30000);
  assert.deepEqual(errors, []);
  await page.close();
});

// The sound output's worklet, run here with a stand-in for the browser's worklet scope at
// 8000 Hz (its lead 640 samples, its most 4000): what the page sends, in the order sent.
function soundWorklet() {
  let Processor = null;
  class AudioWorkletProcessor {
    constructor() {
      this.port = { postMessage: () => {}, onmessage: null };
    }
  }
  const scope = { sampleRate: 8000, AudioWorkletProcessor, registerProcessor: (n, c) => (Processor = c) };
  vm.runInNewContext(fs.readFileSync(path.join(site, 'olf-audio.js'), 'utf8'), scope);
  const node = new Processor();
  const heard = [];
  return {
    node,
    send: (from, n) => node.port.onmessage({ data: Int16Array.from({ length: n }, (_, i) => from + i) }),
    // n render quanta of 128 samples; what they played, as the page's 16-bit values.
    render(n) {
      for (let q = 0; q < n; ++q) {
        const out = new Float32Array(128);
        node.process([], [[out]]);
        heard.push(...Array.from(out, (x) => Math.round(x * 32768)));
      }
      return heard;
    },
  };
}

test('the sound output plays a late turn after its gap, drops only a queue far ahead, and all of it on a seek', () => {
  const w = soundWorklet();
  // Below the lead nothing plays; at it, everything in order.
  w.send(1, 600);
  assert.ok(w.render(2).every((x) => x === 0));
  w.send(601, 100);
  let heard = w.render(6); // 768 samples: the 700 sent, then a gap of 68
  assert.deepEqual(heard.slice(256, 956), Array.from({ length: 700 }, (_, i) => i + 1));
  assert.equal(w.node.stats.missing, 68);
  // The late turn's samples follow the gap, none thrown away.
  w.send(701, 300);
  heard = w.render(3);
  assert.deepEqual(heard.slice(1024, 1324), Array.from({ length: 300 }, (_, i) => 701 + i));
  assert.deepEqual([w.node.stats.dropped, w.node.stats.played], [0, 1000]);
  // A queue of more than half a second keeps its newest 640 samples.
  w.send(2000, 5000);
  heard = w.render(1);
  assert.equal(w.node.stats.dropped, 5000 - 640);
  assert.deepEqual(heard.slice(-128), Array.from({ length: 128 }, (_, i) => 2000 + 5000 - 640 + i));
  // A seek drops what is queued; the next samples play once the lead has gathered again.
  w.node.port.onmessage({ data: 'drop' });
  assert.equal(w.node.stats.dropped, 5000 - 128); // all but the quantum played
  w.send(9000, 700);
  heard = w.render(1);
  assert.deepEqual(heard.slice(-128), Array.from({ length: 128 }, (_, i) => 9000 + i));
  assert.equal(w.node.stats.received, 6700);
});
