// The browser's own cost of what the page asks of it, with no program: headless chromium (as
// cpu.mjs runs it) showing a canvas of the page's size, with nothing drawn, one row, the rows
// the page puts at each picture in the frame loop, all of them, and those rows with a sound
// output playing besides; the processor time of its renderer and GPU process for each.
// Run by bench/web_floor.sh, which provides the display.
//
//   node floor.mjs [SECONDS] [WIDTH HEIGHT ROWS]   (defaults 20; 778 582 386: the page's canvas
//                                                  in a 1024 x 800 window, and the 300 000
//                                                  pixels it puts a picture in the frame loop)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromiumTimes, launch, serve } from './measure.mjs';

const [seconds, width, height, rows] = [20, 778, 582, 386].map((d, i) => Number(process.argv[2 + i] || d));
const server = await serve(path.join(path.dirname(fileURLToPath(import.meta.url)), 'floor'));
const cases = [
  ['animation frames alone', 0, false],
  ['one row put at each', 1, false],
  [`${rows} rows put at each`, rows, false],
  [`all ${height} rows put at each`, height, false],
  [`${rows} rows and a sound output`, rows, true],
];
console.log(`a ${width} x ${height} canvas in headless chromium, ${seconds} s each:`);
for (const [what, n, sound] of cases) {
  const { browser, close } = await launch();
  const page = await browser.newPage();
  await page.goto(`${server.url}?width=${width}&height=${height}&rows=${n}&sound=${sound ? 1 : 0}`);
  await page.waitForFunction(() => window.floor.frames >= 120, { timeout: 60000 });
  if (sound) await page.waitForFunction(() => window.floor.sound, { timeout: 60000 });
  const pid = browser.process().pid;
  const a = chromiumTimes(pid), f0 = await page.evaluate(() => window.floor.frames), t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const b = chromiumTimes(pid), f1 = await page.evaluate(() => window.floor.frames);
  const wall = (Date.now() - t0) / 1000;
  const pct = (type) => (100 * ((b.types[type] || 0) - (a.types[type] || 0))) / wall;
  const renderer = pct('renderer'), gpu = pct('gpu-process');
  console.log(`  ${what}: renderer ${renderer.toFixed(1)} %, GPU process ${gpu.toFixed(1)} %, ` +
              `together ${(renderer + gpu).toFixed(1)} % of a core; ${((f1 - f0) / wall).toFixed(1)} frames/s`);
  await close();
}
server.close();
