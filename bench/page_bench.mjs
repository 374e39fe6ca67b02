// The web page on a long recording: the time from picking the file to the
// verdict (the browser's decoding, the reader and the library's writing of
// the image), as the page measures it, over several runs in Debian's
// chromium, headless.
//
//   node bench/page_bench.mjs RECORDING IMAGE [RUNS]   (scripts/bench-web.sh makes both)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The page's tests install puppeteer-core; the benchmark borrows it.
const puppeteer = createRequire(path.join(root, 'web/package.json'))('puppeteer-core');
const [recording, imagePath, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const expected = fs.readFileSync(imagePath);

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
const page = await browser.newPage();
await page.goto(pathToFileURL(path.join(root, 'web/dist/index.html')).href);
const times = [];
for (let run = 0; run < runs; run++) {
  await page.evaluate(() => { document.getElementById('verdict').textContent = ''; });
  await (await page.$('#recording')).uploadFile(recording);
  await page.waitForFunction(() => /^(decoded|failed)/.test(document.getElementById('verdict').textContent),
                             { timeout: 600000 });
  const verdict = await page.$eval('#verdict', (node) => node.textContent);
  assert.match(verdict, /^decoded/);
  const image = await page.$eval('#image', async (link) => Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer())));
  assert.deepEqual(Buffer.from(image), expected);
  times.push(Number(await page.$eval('#verdict', (node) => node.dataset.seconds)));
}
await browser.close();
times.sort((a, b) => a - b);
const audio = await (async () => {
  const bytes = fs.readFileSync(recording);
  // A 16-bit stereo WAVE file: its data chunk over four bytes a frame.
  return (bytes.length - 44) / 4 / 44100;
})();
console.log(`${path.basename(recording)}: ${audio.toFixed(0)} s of audio; page decode seconds min ${times[0].toFixed(2)} ` +
            `median ${times[Math.floor(times.length / 2)].toFixed(2)} max ${times[times.length - 1].toFixed(2)} over ${runs} runs`);
