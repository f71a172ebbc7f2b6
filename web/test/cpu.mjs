// A minute of the frame loop in the page and in the native window at once: the processor time
// of chromium's renderer (and of its threads by name: the page's own, the program's worker, the
// compositor, the sound's), of its other processes, and of the native olf, sampled over the same stretch; the page's animation frames, pictures and dropped
// frames; the sound output's counts. Run by bench/web_cpu.sh, which provides the display.
//
//   node cpu.mjs SITE NATIVE_BUILD [SECONDS]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [site, nativeBuild] = process.argv.slice(2, 4).map((p) => path.resolve(p));
const seconds = Number(process.argv[4] || 60);
const tick = 100; // USER_HZ on Linux

// utime + stime of a process in seconds, from /proc.
function cpuOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / tick;
  } catch {
    return 0;
  }
}
// The processes below a pid, each with its --type (renderer, gpu-process, utility...).
function descendants(root) {
  const out = [];
  const walk = (pid) => {
    let children = [];
    try {
      children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
    } catch {}
    for (const c of children) {
      let cmd = '';
      try { cmd = fs.readFileSync(`/proc/${c}/cmdline`, 'utf8'); } catch {}
      const m = /--type=([a-z-]+)/.exec(cmd);
      out.push({ pid: Number(c), type: m ? m[1] : 'other' });
      walk(c);
    }
  };
  walk(root);
  return out;
}

const server = http.createServer((req, res) => {
  const name = new URL(req.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
  const file = path.join(site, name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
  const type = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  res.writeHead(200, { 'Content-Type': type[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'olf-chromium-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
              '--window-size=1024,800'];
if (process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args,
                                         defaultViewport: { width: 1024, height: 800 } });
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/?keys=2:Space`);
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
// The renderer's threads by name (the page's own CrRendererMain, the program's DedicatedWorker,
// the Compositor, the AudioWorklet...), utime + stime in seconds.
function threadsOf(pid) {
  const out = {};
  let tids = [];
  try { tids = fs.readdirSync(`/proc/${pid}/task`); } catch {}
  for (const tid of tids) {
    let name = 'other';
    try { name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim(); } catch {}
    out[name] = (out[name] || 0) + cpuOf(`${pid}/task/${tid}`);
  }
  return out;
}
const sample = () => {
  const s = { native: cpuOf(nativeRun.pid), browser: cpuOf(browserPid), types: {}, threads: {} };
  for (const p of descendants(browserPid)) {
    s.types[p.type] = (s.types[p.type] || 0) + cpuOf(p.pid);
    if (p.type === 'renderer')
      for (const [name, t] of Object.entries(threadsOf(p.pid))) s.threads[name] = (s.threads[name] || 0) + t;
  }
  return s;
};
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
await browser.close();
server.close();
fs.rmSync(profile, { recursive: true, force: true });
