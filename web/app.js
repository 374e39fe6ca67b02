// The page: the browser decodes the recording (and resamples it where it
// must), the WebAssembly reads it with the tape reader and writes each
// settled program through the library; the page shows the report.
'use strict';

const modulePromise = CassixModule();
const PIECE_FRAMES = 65536;
const FILE_IMAGE = 0, FILE_HEADER = 1, FILE_BODY = 2;
const $ = (id) => document.getElementById(id);
let links = [];

// The rate a recording was made at, where its container says so, so that
// the browser decodes it without resampling; null where it does not tell.
function nativeRate(bytes) {
  const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= 12 && text(0, 4) === 'RIFF' && text(8, 4) === 'WAVE') {
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = view.getUint32(at + 4, true);
      if (text(at, 4) === 'fmt ' && at + 16 <= bytes.length) return view.getUint32(at + 12, true);
      at += 8 + size + (size & 1);
    }
    return null;
  }
  if (bytes.length >= 26 && text(0, 4) === 'fLaC') {
    // STREAMINFO: 20 bits of rate after the block sizes and frame sizes.
    return (bytes[18] << 12) | (bytes[19] << 4) | (bytes[20] >> 4);
  }
  if (bytes.length >= 64 && text(0, 4) === 'OggS') {
    const head = text(28, 8);
    if (head.startsWith('OpusHead')) return 48000;
    if (head.slice(1, 7) === 'vorbis') return view.getUint32(28 + 12, true);
    return null;
  }
  // MPEG audio: the first frame header after an ID3 tag, if any.
  let at = 0;
  if (bytes.length > 10 && text(0, 3) === 'ID3') {
    at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
  }
  for (const end = Math.min(bytes.length - 4, at + 65536); at < end; at++) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (bytes[at + 1] >> 3) & 3, index = (bytes[at + 2] >> 2) & 3;
    if (version === 1 || index === 3) continue;
    const base = [44100, 48000, 32000][index];
    return version === 3 ? base : version === 2 ? base / 2 : base / 4;
  }
  return null;
}

// A lossy coding (MP3, Ogg Vorbis or Opus): its bit rate may be too low
// for the pulses, which the advice then says.
function lossyCoding(bytes) {
  const text = String.fromCharCode(...bytes.subarray(0, 4));
  return text === 'OggS' || text.startsWith('ID3') || (bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0);
}

async function decodeAudio(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (!bytes.length) throw new Error('the file is empty: nothing was recorded or saved into it');
  const rate = nativeRate(bytes);
  const context = new OfflineAudioContext(1, 1, rate && rate >= 3000 && rate <= 768000 ? rate : 48000);
  try {
    const audio = await context.decodeAudioData(bytes.buffer.slice(0));
    return { audio, source: { bytes: bytes.length, lossy: lossyCoding(bytes) } };
  } catch (error) {
    throw new Error('not a recording this browser can decode (' + (error && error.message || 'unknown format') + ')');
  }
}

// A string in the module's memory for the length of one call.
function withString(M, text, use) {
  const bytes = new TextEncoder().encode(text);
  const at = M._malloc(bytes.length + 1);
  try {
    M.HEAPU8.set(bytes, at);
    M.HEAPU8[at + bytes.length] = 0;
    return use(at);
  } finally {
    M._free(at);
  }
}

// Frames in pieces, interleaved into the module's memory, as a file is read.
function readTape(M, audio, channel, source, name) {
  const options = M._malloc(16);
  M._cassix_read_options_default(options);
  M.HEAP32[(options >> 2) + 1] = channel < audio.numberOfChannels ? channel : -1;
  M.HEAP32[(options >> 2) + 3] = 1;  // the series, for the picture
  const stream = M._cassix_stream_open(audio.sampleRate, audio.numberOfChannels, options);
  M._free(options);
  if (!stream) throw new Error(`cannot read ${audio.numberOfChannels} channels at ${audio.sampleRate} samples a second`);
  const channels = audio.numberOfChannels;
  const data = [];
  for (let c = 0; c < channels; c++) data.push(audio.getChannelData(c));
  const buffer = M._malloc(PIECE_FRAMES * channels * 4);
  for (let start = 0; start < audio.length; start += PIECE_FRAMES) {
    const frames = Math.min(PIECE_FRAMES, audio.length - start);
    // A fresh view each time: the module's memory may have grown.
    const heap = new Float32Array(M.HEAPF32.buffer, buffer, frames * channels);
    if (channels === 1) {
      heap.set(data[0].subarray(start, start + frames));
    } else {
      for (let c = 0; c < channels; c++) {
        const samples = data[c];
        for (let i = 0; i < frames; i++) heap[i * channels + c] = samples[start + i];
      }
    }
    M._cassix_stream_feed(stream, buffer, frames);
  }
  M._free(buffer);
  M._cassix_stream_source(stream, source.bytes, source.lossy ? 1 : 0);
  const tape = M._cassix_stream_finish(stream);
  if (!tape) throw new Error('the reader ran out of memory');
  try {
    const report = JSON.parse(M.UTF8ToString(M._cassix_tape_json(tape)));
    const text = withString(M, name, (at) => M.UTF8ToString(M._cassix_tape_text(tape, at)));
    const picture = withString(M, name, (at) => M.UTF8ToString(M._cassix_tape_picture_svg(tape, at)));
    const size = M._malloc(4);
    const programs = [];
    for (let i = 0; i < M._cassix_tape_program_count(tape); i++) {
      const files = {};
      for (const [name, which] of [['image', FILE_IMAGE], ['header', FILE_HEADER], ['body', FILE_BODY]]) {
        const at = M._cassix_tape_file(tape, i, which, size);
        if (at) files[name] = M.HEAPU8.slice(at, at + M.HEAPU32[size >> 2]);
      }
      programs.push({ code: M._cassix_tape_program_code(tape, i), files });
    }
    M._free(size);
    return { report, text, picture, programs };
  } finally {
    M._cassix_tape_free(tape);
  }
}

function element(tag, attributes = {}, text) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

function clearDownloads() {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  $('downloads').replaceChildren();
}

function clear() {
  clearDownloads();
  for (const id of ['blocks', 'advice', 'picture', 'account-text']) $(id).replaceChildren();
  $('account').hidden = true;
}

function download(id, name, bytes, label) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  links.push(url);
  const link = element('a', { id, href: url, download: name }, `${label} (${name}, ${bytes.length} bytes)`);
  $('downloads').append(link);
}

function failure(report) {
  if (report.error) return report.error;
  const programs = report.programs || [];
  if (!programs.length) return 'no program was found on the recording';
  const failed = programs.find((p) => p.status !== 'decoded');
  const causes = failed.blocks.filter((b) => b.cause).map((b) => `${b.name}: ${b.cause}`);
  return (programs.length > 1 ? `program ${failed.number}: ` : '') + (causes.join('; ') || 'it did not decode');
}

function showBlocks(report) {
  for (const sentence of report.advice || []) $('advice').append(element('li', {}, sentence));
  // No programs, no table: the account says what was found instead.
  if (!(report.programs || []).length) return;
  const table = element('table');
  const head = element('tr');
  for (const title of ['program', 'at', 'body', 'header', 'body block', 'why']) head.append(element('th', {}, title));
  table.append(head);
  for (const program of report.programs || []) {
    const row = element('tr', { 'data-program': program.number });
    row.append(element('td', {}, String(program.number)), element('td', {}, `${program.start_seconds.toFixed(1)} s`),
               element('td', {}, program.body_length === null ? '?' : `${program.body_length} bytes`));
    for (const block of program.blocks) {
      row.append(element('td', { class: block.status, 'data-block': block.name, 'data-status': block.status },
                         block.status + (block.repairs.length ? ` (${block.repairs.length} bytes from one copy)` : '')));
    }
    row.append(element('td', {}, program.blocks.map((b) => b.cause).filter(Boolean).join('; ')));
    table.append(row);
  }
  $('blocks').append(table);
}

// The picture is the one the cassix program draws (analyze --plot), made by
// the same C++ as an SVG document; it is parsed as XML, never as HTML.
function showPicture(svgText) {
  const parsed = new DOMParser().parseFromString(svgText, 'image/svg+xml');
  const root = parsed.documentElement;
  if (root.nodeName !== 'svg' || parsed.getElementsByTagName('parsererror').length) return;
  $('picture').append(document.importNode(root, true));
}

// The reader's account as the program prints it: what was found along the
// recording, where, and why a block failed. Its advice is shown apart.
function showAccount(text, failed) {
  const lines = text.split('\n').filter((line) => !/^\s*advice:/.test(line));
  $('account-text').textContent = lines.join('\n').trimEnd();
  $('account').hidden = false;
  $('account').open = failed;
}

function setVerdict(text, decoded) {
  const verdict = $('verdict');
  verdict.textContent = text;
  verdict.className = decoded ? 'decoded' : 'failed';
}

// The files of the last recording read, offered as the split box says, so
// that the box may be changed after the drop.
let settled = null;
function showDownloads() {
  clearDownloads();
  if (!settled) return;
  const { base, programs } = settled;
  programs.forEach((program, i) => {
    if (program.code !== 0 || !program.files.image) return;
    const suffix = i === 0 ? '' : `-${i + 1}`;
    download(`image${suffix}`, `${base}${suffix}.csx`, program.files.image, `tape image${i ? ` of program ${i + 1}` : ''}`);
    if ($('split').checked) {
      download(`header${suffix}`, `${base}${suffix}_head.dat`, program.files.header, 'header');
      download(`body${suffix}`, `${base}${suffix}_body.dat`, program.files.body, 'body');
    }
  });
}

let lastFile = null;
let reading = Promise.resolve();
function handle(file) {
  lastFile = file;
  // One recording at a time: a second drop waits for the first.
  reading = reading.then(() => read(file));
  return reading;
}

async function read(file) {
  settled = null;
  clear();
  const verdict = $('verdict');
  verdict.className = '';
  verdict.textContent = `reading ${file.name}…`;
  const started = performance.now();
  try {
    const [M, { audio, source }] = await Promise.all([modulePromise, decodeAudio(file)]);
    const { report, text, picture, programs } = readTape(M, audio, Number($('channel').value), source, file.name);
    report.recording = file.name;
    const seconds = (performance.now() - started) / 1000;
    verdict.dataset.seconds = seconds.toFixed(3);
    settled = { base: file.name.replace(/\.[^./\\]*$/, '') || 'tape', programs };
    showDownloads();
    const count = programs.length;
    const decoded = report.verdict === 'decoded';
    showBlocks(report);
    showAccount(text, !decoded);
    showPicture(picture);
    if (decoded) {
      setVerdict(`decoded: ${file.name}, ${count} program${count === 1 ? '' : 's'} in ${seconds.toFixed(1)} s`, true);
    } else {
      setVerdict(`failed: ${file.name}: ${failure(report)}`, false);
    }
  } catch (error) {
    showAccount(`${file.name}\n  verdict:  failed\n  why:      ${error.message}`, true);
    setVerdict(`failed: ${file.name}: ${error.message}`, false);
  }
}

$('recording').addEventListener('change', (event) => {
  if (!event.target.files.length) return;
  const file = event.target.files[0];
  // Cleared, so that picking the same file again reads it again.
  event.target.value = '';
  handle(file);
});
$('split').addEventListener('change', showDownloads);
// Another channel is another reading of the same recording.
$('channel').addEventListener('change', () => { if (lastFile) handle(lastFile); });

// The whole page takes a drop: a file let go beside the box is read, not
// opened by the browser in place of the page.
const drop = $('drop');
const carriesFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
document.addEventListener('dragover', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  drop.classList.add('over');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length) handle(event.dataTransfer.files[0]);
});
