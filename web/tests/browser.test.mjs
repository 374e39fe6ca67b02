// The page in Debian's chromium, headless, from file:// and from a local
// static server: our sample and damaged dumps give the images and block
// statuses the cassix program gives, a text file gives an error, a failure
// shows its account, the picture is the program's, a drop anywhere is read,
// the split box follows the drop, and the page after a decode is no blank
// screenshot.
//
//   node web/tests/browser.test.mjs   (scripts/test-web.sh sets the environment)
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const dist = path.join(root, 'web/dist');
const program = process.env.CASSIX_PROGRAM;
const writeDump = process.env.CASSIX_WRITE_DUMP;
assert.ok(program && writeDump, 'CASSIX_PROGRAM and CASSIX_WRITE_DUMP name the built programs');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'cassix-web-'));

// The dumps, and what the program makes of each: exit status, image and
// every block's status.
const CASES = ['clean', 'clean-flac', 'dropout-80ms', 'clicks-120', 'ends-in-header', 'pink-3'];
function programVerdict(recording) {
  const folder = fs.mkdtempSync(path.join(work, 'program-'));
  const copy = path.join(folder, path.basename(recording));
  fs.copyFileSync(recording, copy);
  const reportFile = path.join(folder, 'report.json');
  const run = spawnSync(program, ['--report', reportFile, copy]);
  // Held to the schema the program ships, by the checker every suite shares.
  const checked = spawnSync('/usr/bin/python3', [path.join(root, 'tests', 'check_report_schema.py'), reportFile], { encoding: 'utf8' });
  assert.equal(checked.status, 0, `${reportFile} breaks the report's schema: ${checked.stderr}`);
  const [document] = JSON.parse(fs.readFileSync(reportFile, 'utf8')).recordings;
  const image = copy.replace(/\.[^.]+$/, '.csx');
  return {
    decoded: run.status === 0,
    image: fs.existsSync(image) ? fs.readFileSync(image) : null,
    statuses: document.programs.map((p) => p.blocks.map((b) => b.status)),
    causes: document.programs.flatMap((p) => p.blocks.map((b) => b.cause)).filter(Boolean),
  };
}
const dumps = path.join(work, 'dumps');
fs.mkdirSync(dumps);
const written = execFileSync(writeDump, [dumps, ...CASES], { encoding: 'utf8' }).trim().split('\n');
const cases = CASES.map((name, i) => ({ name, recording: written[i], expected: fs.readFileSync(path.join(dumps, `${name}.expected.csx`)) }));
for (const c of cases) c.program = programVerdict(c.recording);
assert.ok(cases.some((c) => c.program.decoded) && cases.some((c) => !c.program.decoded), 'the table holds both outcomes');

// The advice's rows on recordings of each kind (write_dump --advice): what
// the page says, in its own controls' words and never with one of the
// program's options.
const ADVICE = [
  { name: 'silent', says: [/^no signal: the recording is silent; check the cable and the deck's output level$/] },
  { name: 'no-mark', says: [/^no tape mark found in .*; choose the left channel or the right channel alone, or record again$/] },
  { name: 'dead-channel', channel: 0, says: [/^no tape mark found on the left channel .*: choose the right channel, or the mix$/] },
  { name: 'ends-in-body', says: [/; record the tape to its end$/], saysNot: [/clean the tape head/] },
  { name: 'ends-in-second-copy', says: [/the recording ends; repaired from what both copies read; record the tape to its end to have both$/] },
  { name: 'buffers-dropped', says: [/^the sound card lost buffers while recording \(/], saysNot: [/clean the tape head/, /record the tape to its end/] },
  // Cut off by a zeroed buffer 0.2 s before the end: the recording is whole.
  { name: 'buffers-zeroed', says: [/^the sound card lost buffers while recording \(/, /the body failed: /], saysNot: [/record the tape to its end/] },
  { name: 'copy-in-noise', says: [/^the body's second copy is unreadable from 8\.3 s to 11\.5 s: repaired from both copies$/] },
  { name: 'second-copy-lost', says: [/^program 1 at 0\.3 s: the body's second copy has 4\.1 s without signal at 7\.7 s: read from the other copy alone$/] },
  { name: 'same-bytes', says: [/^both copies of the body are damaged at the same bytes \(from byte 198; first copy at 4\.9 s, second at 7\.7 s\): clean the tape head and record again, or play the tape on another deck$/] },
  { name: 'clipping', says: [/% of the samples are clipped: record at a lower level$/], saysNot: [/clean the tape head/] },
  { name: 'mp3-32-hiss', says: [/its lossy coding at 3\d kbit\/s blurs the pulses\): record or save it again as WAVE or FLAC/], saysNot: [/clean the tape head/] },
  { name: 'quiet', says: [/^the signal is 30 dB below full scale: record at a higher level$/] },
  // The program's findings that only its options could act on: the page,
  // whose reader follows speed and polarity, says nothing of them.
  { name: 'fast', says: [], saysNot: [/runs/] },
  { name: 'upside-down', says: [], saysNot: [/polarity/] },
  { name: 'empty-body', says: [/^program 1 at 0\.3 s: no tape mark of the body was found before the next program at 3\.6 s/], saysNot: [/record the tape to its end/] },
];
const adviceWritten = execFileSync(writeDump, [dumps, 'empty', ...ADVICE.map((a) => a.name)], { encoding: 'utf8' }).trim().split('\n');
const emptyFile = adviceWritten[0];
ADVICE.forEach((a, i) => { a.recording = adviceWritten[i + 1]; });

const textFile = path.join(work, 'notes.txt');
fs.writeFileSync(textFile, 'these are notes, not a recording\n'.repeat(20));

// Three seconds of quiet noise, 16-bit mono at 22,050 Hz: a recording with
// no program on it.
const noiseFile = path.join(work, 'noise.wav');
{
  const frames = 3 * 22050;
  const wave = Buffer.alloc(44 + 2 * frames);
  wave.write('RIFF', 0); wave.writeUInt32LE(36 + 2 * frames, 4); wave.write('WAVEfmt ', 8);
  wave.writeUInt32LE(16, 16); wave.writeUInt16LE(1, 20); wave.writeUInt16LE(1, 22);
  wave.writeUInt32LE(22050, 24); wave.writeUInt32LE(44100, 28); wave.writeUInt16LE(2, 32); wave.writeUInt16LE(16, 34);
  wave.write('data', 36); wave.writeUInt32LE(2 * frames, 40);
  let state = 12345;
  for (let i = 0; i < frames; i++) {
    state = (state * 1103515245 + 12345) >>> 0;
    wave.writeInt16LE((state >>> 16) % 200 - 100, 44 + 2 * i);
  }
  fs.writeFileSync(noiseFile, wave);
}

// The picture the program draws of a recording, named as the page names it.
function programPicture(recording) {
  const folder = fs.mkdtempSync(path.join(work, 'picture-'));
  const name = path.basename(recording);
  fs.copyFileSync(recording, path.join(folder, name));
  const run = spawnSync(program, ['analyze', '--plot', 'picture.svg', name], { cwd: folder });
  assert.ok(run.status === 0 || run.status === 1, String(run.stderr));
  return fs.readFileSync(path.join(folder, 'picture.svg'), 'utf8');
}

// A static server of web/dist on a free port.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = http.createServer((request, response) => {
  const name = path.join(dist, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, ''));
  if (!name.startsWith(dist) || !fs.existsSync(name) || fs.statSync(name).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
  fs.createReadStream(name).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
});
let failures = 0;
async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (error) {
    failures++;
    console.log(`FAIL ${name}\n${error.stack || error}`);
  }
}

async function upload(page, file, { split = false, channel = -1 } = {}) {
  await page.evaluate((splitOn, channelPicked) => {
    document.getElementById('verdict').textContent = '';
    document.getElementById('split').checked = splitOn;
    document.getElementById('channel').value = String(channelPicked);
  }, split, channel);
  const input = await page.$('#recording');
  await input.uploadFile(file);
  await page.waitForFunction(() => /^(decoded|failed)/.test(document.getElementById('verdict').textContent),
                             { timeout: 60000 });
  return page.$eval('#verdict', (node) => node.textContent);
}

// The account as the page shows it: its text, and whether it is open.
async function shownAccount(page) {
  return page.evaluate(() => ({
    open: !document.getElementById('account').hidden && document.getElementById('account').open,
    text: document.getElementById('account-text').textContent,
  }));
}

// Clicks a link and returns the file the browser saved.
async function downloaded(page, id) {
  const folder = fs.mkdtempSync(path.join(work, 'download-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
  const name = await page.$eval(`#${id}`, (link) => link.download);
  await page.click(`#${id}`);
  const file = path.join(folder, name);
  // The browser may make the file before it has written it: a download is
  // complete once the file has bytes, no partial file stands beside it, and
  // its size has held for a moment.
  let size = -1;
  for (let i = 0; i < 400; i++) {
    const now = fs.existsSync(file) ? fs.statSync(file).size : -1;
    const partial = fs.readdirSync(folder).some((entry) => entry.endsWith('.crdownload'));
    if (now > 0 && now === size && !partial) break;
    size = now;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(fs.existsSync(file), `${name} was not downloaded`);
  return fs.readFileSync(file);
}

// Not blank: the screenshot drawn into a canvas has many colours and much
// that is not the background.
async function assertNotBlank(page, png) {
  const { colours, inked } = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const seen = new Set();
    let ink = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
      if (pixels[i] + pixels[i + 1] + pixels[i + 2] < 600) ink++;
    }
    return { colours: seen.size, inked: ink / (pixels.length / 4) };
  }, png.toString('base64'));
  assert.ok(colours > 20 && inked > 0.02, `a blank page: ${colours} colours, ${(inked * 100).toFixed(1)} % inked`);
}

const origins = [
  ['file://', pathToFileURL(path.join(dist, 'index.html')).href],
  ['a static server', `http://127.0.0.1:${server.address().port}/index.html`],
];
for (const [where, url] of origins) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 1500 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);

  await check(`${where}: our sample decodes to its image, split files too`, async () => {
    const verdict = await upload(page, path.join(root, 'examples/sample.wav'), { split: true });
    assert.match(verdict, /^decoded/);
    const image = fs.readFileSync(path.join(root, 'examples/sample.csx'));
    assert.deepEqual(await downloaded(page, 'image'), image);
    assert.deepEqual(await downloaded(page, 'header'), image.subarray(0, 128));
    assert.deepEqual(await downloaded(page, 'body'), image.subarray(128));
    const png = await page.screenshot({ fullPage: true });
    await assertNotBlank(page, png);
    if (process.env.CASSIX_SCREENSHOT) {
      await page.screenshot({ path: process.env.CASSIX_SCREENSHOT, clip: { x: 0, y: 0, width: 1100, height: 1150 } });
    }
  });

  for (const c of cases) {
    await check(`${where}: ${c.name} as the program reads it (${c.program.decoded ? 'decoded' : 'failed'})`, async () => {
      const verdict = await upload(page, c.recording);
      const statuses = await page.$$eval('#blocks tr[data-program]', (rows) =>
        rows.map((row) => [...row.querySelectorAll('[data-status]')].map((cell) => cell.dataset.status)));
      assert.deepEqual(statuses, c.program.statuses);
      if (c.program.decoded) {
        assert.match(verdict, /^decoded/);
        assert.deepEqual(await downloaded(page, 'image'), c.program.image);
        assert.deepEqual(c.program.image, c.expected);
      } else {
        assert.match(verdict, /^failed/);
        assert.equal(await page.$('#image'), null);
      }
    });
  }

  for (const a of ADVICE) {
    await check(`${where}: the advice for ${a.name}`, async () => {
      await upload(page, a.recording, { channel: a.channel ?? -1 });
      const advice = await page.$$eval('#advice li', (items) => items.map((item) => item.textContent));
      for (const says of a.says) assert.ok(advice.some((sentence) => says.test(sentence)), `${says} not in ${JSON.stringify(advice)}`);
      for (const saysNot of [...(a.saysNot || []), /--/]) {
        assert.ok(!advice.some((sentence) => saysNot.test(sentence)), `${saysNot} in ${JSON.stringify(advice)}`);
      }
    });
  }
  await check(`${where}: an empty file says so`, async () => {
    assert.match(await upload(page, emptyFile), /^failed: empty\.wav: the file is empty: nothing was recorded or saved into it$/);
  });
  await check(`${where}: a text file is an error, its account says why`, async () => {
    const verdict = await upload(page, textFile);
    assert.match(verdict, /^failed: notes\.txt: not a recording/);
    assert.equal(await page.$('#image'), null);
    const account = await shownAccount(page);
    assert.ok(account.open);
    assert.match(account.text, /notes\.txt[\s\S]*not a recording this browser can decode/);
  });

  await check(`${where}: the picture is the program's, with its legend and axes`, async () => {
    const sample = path.join(root, 'examples/sample.wav');
    assert.match(await upload(page, sample), /^decoded/);
    const picture = await page.evaluate((programSvg) => {
      const svg = document.querySelector('#picture svg');
      const texts = (selector) => [...svg.querySelectorAll(selector)].map((node) => ({
        text: node.textContent, x: Number(node.getAttribute('x')), y: Number(node.getAttribute('y')) }));
      const parsed = new DOMParser().parseFromString(programSvg, 'image/svg+xml').documentElement;
      // The browser scales 8-bit samples a little otherwise than the
      // program's audio library: the envelope's heights differ by a pixel,
      // its columns do not; everything else is the same to the byte.
      const columns = (node) => node.querySelector('path.envelope').getAttribute('d').split('L').length;
      const serialise = (node) => {
        const copy = node.cloneNode(true);
        copy.querySelector('path.envelope').remove();
        return new XMLSerializer().serializeToString(copy);
      };
      return {
        columns: [columns(svg), columns(parsed)],
        legend: texts('text.legend').map((t) => t.text),
        ticks: texts('text.tick.x'),
        levels: texts('text.tick.y').map((t) => t.text),
        axes: texts('text.axis.x').map((t) => t.text),
        same: serialise(svg) === serialise(parsed),
        shown: svg.getBoundingClientRect().width,
      };
    }, programPicture(sample));
    for (const entry of ['gap', 'tape mark', 'copy, checksum ok', 'copy, checksum bad', 'copy, checksum missing (cut off)', 'damage']) {
      assert.ok(picture.legend.includes(entry), `the legend has no "${entry}": ${picture.legend}`);
    }
    assert.deepEqual(picture.axes, ['seconds', 'seconds', 'milliseconds']);
    assert.ok(picture.levels.includes('0.5') && picture.levels.includes('1.10'), `the levels: ${picture.levels}`);
    // The envelope's time axis: values from 0 at the panel's left, evenly
    // spaced, each where its value falls.
    const time = picture.ticks.filter((t) => t.y === picture.ticks[0].y);
    assert.ok(time.length >= 4, `${time.length} ticks`);
    assert.equal(time[0].text, '0');
    assert.equal(time[0].x, 60);
    const scale = (time[1].x - time[0].x) / (Number(time[1].text) - Number(time[0].text));
    for (const t of time) assert.ok(Math.abs(60 + Number(t.text) * scale - t.x) < 0.02, `tick ${t.text} at ${t.x}`);
    assert.ok(picture.same, 'the page drew another picture than the program');
    assert.equal(picture.columns[0], picture.columns[1]);
    assert.ok(picture.columns[0] > 2000, `${picture.columns[0]} corners of the envelope`);
    assert.ok(picture.shown > 500, `the picture is ${picture.shown} pixels wide`);
  });

  await check(`${where}: a failure shows its account, not an empty table`, async () => {
    const cut = cases.find((c) => c.name === 'ends-in-header');
    assert.match(await upload(page, cut.recording), /^failed/);
    let account = await shownAccount(page);
    assert.ok(account.open, 'the account is closed');
    assert.ok(cut.program.causes.length > 0);
    for (const cause of cut.program.causes) assert.ok(account.text.includes(cause), `no "${cause}" in\n${account.text}`);
    assert.match(account.text, /header second copy: checksum missing/);
    assert.match(account.text, /verdict:\s+failed/);
    assert.doesNotMatch(account.text, /advice:/);
    // Its picture tells the copy cut off from a bad one.
    assert.ok(await page.$('#picture svg rect.copy.missing'));
    assert.equal(await page.$('#picture svg rect.copy.bad'), null);

    assert.match(await upload(page, noiseFile), /^failed: noise\.wav/);
    assert.equal(await page.$('#blocks table'), null);
    account = await shownAccount(page);
    assert.ok(account.open);
    assert.match(account.text, /no program found/);
    assert.match(account.text, /format:\s+22050 Hz, 1 channel/);
  });

  await check(`${where}: a file dropped anywhere on the page is read, not opened`, async () => {
    const sample = fs.readFileSync(path.join(root, 'examples/sample.wav'));
    await page.evaluate(() => { document.getElementById('verdict').textContent = ''; });
    const prevented = await page.evaluate((data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'dropped.wav', { type: 'audio/wav' }));
      const beside = document.querySelector('header');
      const events = ['dragover', 'drop'].map((type) => new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      for (const event of events) beside.dispatchEvent(event);
      return events.map((event) => event.defaultPrevented);
    }, sample.toString('base64'));
    assert.deepEqual(prevented, [true, true]);
    await page.waitForFunction(() => /^(decoded|failed)/.test(document.getElementById('verdict').textContent), { timeout: 60000 });
    assert.match(await page.$eval('#verdict', (node) => node.textContent), /^decoded: dropped\.wav/);
    assert.deepEqual(await downloaded(page, 'image'), fs.readFileSync(path.join(root, 'examples/sample.csx')));
  });

  await check(`${where}: the split box may be changed after the drop`, async () => {
    const image = fs.readFileSync(path.join(root, 'examples/sample.csx'));
    assert.match(await upload(page, path.join(root, 'examples/sample.wav'), { split: false }), /^decoded/);
    assert.equal(await page.$('#header'), null);
    await page.click('#split');
    assert.deepEqual(await downloaded(page, 'header'), image.subarray(0, 128));
    assert.deepEqual(await downloaded(page, 'body'), image.subarray(128));
    assert.deepEqual(await downloaded(page, 'image'), image);
    await page.click('#split');
    assert.equal(await page.$('#header'), null);
    assert.equal(await page.$('#body'), null);
    assert.deepEqual(await downloaded(page, 'image'), image);
  });

  await check(`${where}: another channel reads the recording again`, async () => {
    const clean = cases.find((c) => c.name === 'clean');
    assert.match(await upload(page, clean.recording), /^decoded/);
    for (const channel of ['0', '-1']) {
      await page.evaluate(() => { document.getElementById('verdict').textContent = ''; });
      await page.select('#channel', channel);
      await page.waitForFunction(() => /^(decoded|failed)/.test(document.getElementById('verdict').textContent), { timeout: 60000 });
      assert.match(await page.$eval('#verdict', (node) => node.textContent), /^decoded/);
      assert.deepEqual(await downloaded(page, 'image'), clean.expected);
    }
  });
  await check(`${where}: the same file picked twice is read twice`, async () => {
    assert.match(await upload(page, path.join(root, 'examples/sample.wav')), /^decoded/);
    assert.match(await upload(page, path.join(root, 'examples/sample.wav')), /^decoded/);
  });
  await check(`${where}: no script errors`, async () => assert.deepEqual(errors, []));
  await page.close();
}

await browser.close();
server.close();
fs.rmSync(work, { recursive: true, force: true });
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
