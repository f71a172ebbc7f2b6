// A minute of the frame loop in the page and in the native window at once: the processor time
// of chromium's renderer (and of its threads by name: the page's own, the program's worker, the
// compositor, the sound's), of its other processes, and of the native olf, sampled over the same stretch; the page's animation frames, pictures and dropped
// frames; the sound output's counts. Run by bench/web_cpu.sh, which provides the display.
//
//   node cpu.mjs SITE NATIVE_BUILD [SECONDS]
import { spawn } from 'node:child_process';
import path from 'node:path';
import { chromiumTimes, cpuOf, launch, serve } from './measure.mjs';

const [site, nativeBuild] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const seconds = Number(process.argv[4] || 60);

const server = await serve(site);
const { browser, close } = await launch();
const page = await browser.newPage();
await page.goto(`${server.url}?keys=2:Space`);
await page.waitForFunction(() => window.olfPage.state.phase === 'ready');
const startAt = Date.now();
await page.click('#start');
// The native window, started at the same moment with the same key.
const nativeRun = spawn(path.join(nativeBuild, 'olf'),
                        ['--data', nativeBuild, '--keys', '2:Space', '--until', String(seconds + 30)],
                        { stdio: 'ignore', env: { ...process.env, BLASTER: '' } });
// Into the frame loop: the intro is over 20 s after the key.
await page.waitForFunction(() => window.olfPage.clockMs() > 25000, { timeout: 60000 });
const cdp = await page.target().createCDPSession();
await cdp.send('Performance.enable');
const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
const browserPid = browser.process().pid;
const sample = () => ({ native: cpuOf(nativeRun.pid), ...chromiumTimes(browserPid) });
const before = sample(), m0 = await metrics();
const p0 = await page.evaluate(() => ({ ...window.olfPage.state }));
const t0 = Date.now();
await new Promise((r) => setTimeout(r, seconds * 1000));
const after = sample(), m1 = await metrics();
const p1 = await page.evaluate(() => ({ ...window.olfPage.state, sound: { ...window.olfPage.state.sound } }));
const wall = (Date.now() - t0) / 1000;
const pct = (a, b) => ((100 * (b - a)) / wall).toFixed(1) + '%';
console.log(`over ${wall.toFixed(1)} s of the frame loop (from ${((t0 - startAt) / 1000).toFixed(1)} s):`);
for (const type of Object.keys(after.types).sort())
  console.log(`  chromium ${type}: ${pct(before.types[type] || 0, after.types[type])} of one core`);
console.log(`  chromium browser process: ${pct(before.browser, after.browser)} of one core`);
const busy = Object.keys(after.threads).filter((n) => after.threads[n] - (before.threads[n] || 0) >= 0.01 * wall);
console.log(`  the renderer's threads: ` +
            busy.sort().map((n) => `${n} ${pct(before.threads[n] || 0, after.threads[n])}`).join(', '));
console.log(`  the page's own thread (tasks): ${pct(m0.TaskDuration, m1.TaskDuration)}, of it script ${pct(m0.ScriptDuration, m1.ScriptDuration)}`);
console.log(`  native window (olf): ${pct(before.native, after.native)} of one core`);
const minutes = wall / 60;
console.log(`  page: ${((p1.animationFrames - p0.animationFrames) / wall).toFixed(1)} animation frames/s, ` +
            `${((p1.pictures - p0.pictures) / wall).toFixed(1)} pictures/s, ` +
            `${((p1.droppedFrames - p0.droppedFrames) / minutes).toFixed(1)} frames dropped per minute`);
console.log(`  the program's turns: ${((p1.turns - p0.turns) / wall).toFixed(0)}/s, ` +
            `${((p1.hops - p0.hops) / wall).toFixed(0)} looks at their deadlines/s, ` +
            `woken ${((1000 * (p1.lateMs - p0.lateMs)) / (p1.turns - p0.turns)).toFixed(0)} µs late on average`);
console.log(`  sound: ${p1.sound.played} samples played, ${p1.sound.missing} missing, ${p1.sound.dropped} dropped since the start`);
nativeRun.kill('SIGTERM');
await close();
server.close();
