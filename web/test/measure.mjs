// What the page benchmarks share: the processor time of processes and threads from /proc, a
// static server for a folder, and headless chromium as they run it (software compositing, the
// window 1024 x 800).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const tick = 100; // USER_HZ on Linux

// utime + stime of a process (or "pid/task/tid") in seconds, from /proc.
export function cpuOf(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / tick;
  } catch {
    return 0;
  }
}

// The processes below a pid, each with its --type (renderer, gpu-process, utility...).
export function descendants(root) {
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

// A process's threads by name, utime + stime in seconds.
export function threadsOf(pid) {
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

// A static server for the folder on a free local port; its address.
export async function serve(folder) {
  const server = http.createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, name);
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
    res.writeHead(200, { 'Content-Type': type[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Headless chromium with software compositing in a profile of its own, which close() removes.
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'olf-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
                '--window-size=1024,800'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args,
                                           defaultViewport: { width: 1024, height: 800 } });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// The processor time of chromium's processes by type, and of the renderer's threads by name.
export function chromiumTimes(browserPid) {
  const s = { browser: cpuOf(browserPid), types: {}, threads: {} };
  for (const p of descendants(browserPid)) {
    s.types[p.type] = (s.types[p.type] || 0) + cpuOf(p.pid);
    if (p.type === 'renderer')
      for (const [name, t] of Object.entries(threadsOf(p.pid))) s.threads[name] = (s.threads[name] || 0) + t;
  }
  return s;
}
