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

// Frames in pieces, interleaved into the module's memory, as a file is read.
function readTape(M, audio, channel, source) {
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
    const series = JSON.parse(M.UTF8ToString(M._cassix_tape_series_json(tape)));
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
    return { report, series, programs };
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

function clear() {
  for (const url of links) URL.revokeObjectURL(url);
  links = [];
  for (const id of ['downloads', 'blocks', 'advice', 'picture']) $(id).replaceChildren();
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
  for (const sentence of report.advice || []) $('advice').append(element('li', {}, sentence));
}

const SVG = 'http://www.w3.org/2000/svg';
function svg(tag, attributes = {}, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, String(value));
  if (text !== undefined) node.textContent = text;
  return node;
}

// The three panels of the program's picture: the envelope with gaps, tape
// marks and block copies; the speed; the histogram of pulse durations with
// the decision boundary.
function showPicture(report, series, title) {
  const W = 1000, left = 50, right = 20, plot = W - left - right;
  const root = svg('svg', { viewBox: `0 0 ${W} 700`, role: 'img', 'aria-label': 'the recording, its speed and its pulses' });
  root.append(svg('rect', { x: 0, y: 0, width: W, height: 700, fill: '#fff' }));
  root.append(svg('text', { x: left, y: 24, 'font-size': 18 }, title));
  const duration = Math.max(report.duration_seconds || 0, 1e-3);
  const xTime = (t) => left + plot * Math.min(Math.max(t / duration, 0), 1);
  const panel = (top, height, label) => {
    root.append(svg('text', { x: left, y: top - 8, 'font-size': 14 }, label));
    root.append(svg('rect', { x: left, y: top, width: plot, height, fill: 'none', stroke: '#333' }));
  };
  const timeAxis = (top, height) => {
    const step = [1, 2, 5, 10, 20, 30, 60, 120, 300, 600].find((s) => duration / s <= 10) || 1200;
    for (let t = 0; t <= duration; t += step) {
      root.append(svg('line', { x1: xTime(t), x2: xTime(t), y1: top, y2: top + height, stroke: '#ddd' }));
      root.append(svg('text', { x: xTime(t), y: top + height + 14, 'font-size': 11, 'text-anchor': 'middle' }, String(t)));
    }
    root.append(svg('text', { x: left + plot, y: top + height + 28, 'font-size': 11, 'text-anchor': 'end' }, 'seconds'));
  };

  // Envelope.
  let top = 60, height = 260;
  panel(top, height, 'envelope, with gaps, tape marks and block copies');
  for (const program of report.programs || []) {
    // The header's gap from the program's start; the body's from the end of
    // the header's last copy found.
    const headerEnd = Math.max(...program.blocks[0].copies.map((copy) => copy.end_seconds));
    for (const block of program.blocks) {
      const gapFrom = block.name === 'header' ? program.start_seconds : headerEnd >= 0 ? headerEnd : null;
      if (gapFrom !== null && block.mark_seconds >= 0) {
        root.append(svg('rect', { x: xTime(gapFrom), y: top, width: xTime(block.mark_seconds) - xTime(gapFrom), height, fill: '#e8e8e8' }));
      }
      for (const copy of block.copies) {
        if (copy.start_seconds < 0) continue;
        const colour = copy.checksum === 'ok' ? '#3aa655' : '#d63c3c';
        const x = xTime(copy.start_seconds), w = Math.max(xTime(copy.end_seconds) - x, 1);
        root.append(svg('rect', { x, y: top, width: w, height, fill: colour, 'fill-opacity': 0.15 }));
        root.append(svg('rect', { x, y: top + 2, width: w, height: 7, fill: colour }));
      }
      if (block.mark_seconds >= 0) {
        root.append(svg('line', { x1: xTime(block.mark_seconds), x2: xTime(block.mark_seconds), y1: top, y2: top + height, stroke: '#e69a28', 'stroke-width': 2 }));
      }
    }
    root.append(svg('text', { x: xTime(program.start_seconds) + 4, y: top + height - 6, 'font-size': 12 },
                    `program ${program.number} at ${program.start_seconds.toFixed(1)} s, ${program.status}`));
  }
  const envelope = series.envelope || [];
  if (envelope.length) {
    const points = [`${xTime(0)},${top + height}`];
    envelope.forEach((value, i) => points.push(`${xTime(i * series.envelope_step)},${top + height * (1 - Math.min(value, 1))}`));
    points.push(`${xTime(envelope.length * series.envelope_step)},${top + height}`);
    root.append(svg('polygon', { points: points.join(' '), fill: '#2b5fad', 'fill-opacity': 0.45 }));
  }
  timeAxis(top, height);

  // Speed.
  top = 380; height = 100;
  panel(top, height, `speed (1.0: nominal) mean ${(report.speed || 0).toFixed(3)}`);
  const ySpeed = (s) => top + height * (1 - (Math.min(Math.max(s, 0.9), 1.1) - 0.9) / 0.2);
  root.append(svg('line', { x1: left, x2: left + plot, y1: ySpeed(1), y2: ySpeed(1), stroke: '#ddd' }));
  for (const s of [0.9, 1.0, 1.1]) root.append(svg('text', { x: left - 6, y: ySpeed(s) + 4, 'font-size': 11, 'text-anchor': 'end' }, s.toFixed(2)));
  let path = '';
  (series.speed || []).forEach((s, i) => {
    if (s <= 0) return;
    path += `${path && s > 0 ? 'L' : 'M'}${xTime((i + 0.5) * series.speed_step)},${ySpeed(s)}`;
  });
  if (path) root.append(svg('path', { d: path, fill: 'none', stroke: '#2b5fad', 'stroke-width': 1.5 }));
  timeAxis(top, height);

  // Pulse durations.
  top = 545; height = 110;
  panel(top, height, 'pulse durations (whole pulse; count, log10 of 1 + n)');
  const durations = series.durations || [];
  const long = report.pulses && report.pulses.long_seconds > 0 ? report.pulses.long_seconds : 0.001;
  const span = 2 * long;
  const xMs = (seconds) => left + plot * Math.min(seconds / span, 1);
  const most = Math.max(1, ...durations.map((n) => Math.log10(1 + n)));
  durations.forEach((n, i) => {
    if (!n || i * series.histogram_step > span) return;
    const h = height * Math.log10(1 + n) / most;
    root.append(svg('rect', { x: xMs(i * series.histogram_step), y: top + height - h,
                              width: Math.max(xMs((i + 1) * series.histogram_step) - xMs(i * series.histogram_step), 1), height: h, fill: '#2b5fad' }));
  });
  const boundary = report.pulses ? report.pulses.boundary_seconds : 0;
  if (boundary > 0) {
    root.append(svg('line', { x1: xMs(boundary), x2: xMs(boundary), y1: top, y2: top + height, stroke: '#d63c3c', 'stroke-dasharray': '5,3', 'stroke-width': 2 }));
    root.append(svg('text', { x: xMs(boundary) + 4, y: top + 14, 'font-size': 11, fill: '#d63c3c' }, `boundary ${(boundary * 1000).toFixed(3)} ms`));
  }
  for (let i = 0; i <= 4; i++) {
    root.append(svg('text', { x: left + plot * i / 4, y: top + height + 14, 'font-size': 11, 'text-anchor': 'middle' }, (span * 1000 * i / 4).toFixed(2)));
  }
  root.append(svg('text', { x: left + plot, y: top + height + 28, 'font-size': 11, 'text-anchor': 'end' }, 'milliseconds'));
  $('picture').append(root);
}

function setVerdict(text, decoded) {
  const verdict = $('verdict');
  verdict.textContent = text;
  verdict.className = decoded ? 'decoded' : 'failed';
}

async function handle(file) {
  clear();
  const verdict = $('verdict');
  verdict.className = '';
  verdict.textContent = `reading ${file.name}…`;
  const started = performance.now();
  try {
    const [M, { audio, source }] = await Promise.all([modulePromise, decodeAudio(file)]);
    const { report, series, programs } = readTape(M, audio, Number($('channel').value), source);
    report.recording = file.name;
    const seconds = (performance.now() - started) / 1000;
    verdict.dataset.seconds = seconds.toFixed(3);
    const base = file.name.replace(/\.[^./\\]*$/, '') || 'tape';
    programs.forEach((program, i) => {
      if (program.code !== 0 || !program.files.image) return;
      const suffix = i === 0 ? '' : `-${i + 1}`;
      download(`image${suffix}`, `${base}${suffix}.csx`, program.files.image, `tape image${i ? ` of program ${i + 1}` : ''}`);
      if ($('split').checked) {
        download(`header${suffix}`, `${base}${suffix}_head.dat`, program.files.header, 'header');
        download(`body${suffix}`, `${base}${suffix}_body.dat`, program.files.body, 'body');
      }
    });
    const count = programs.length;
    if (report.verdict === 'decoded') {
      setVerdict(`decoded: ${file.name}, ${count} program${count === 1 ? '' : 's'} in ${seconds.toFixed(1)} s`, true);
    } else {
      setVerdict(`failed: ${file.name}: ${failure(report)}`, false);
    }
    showBlocks(report);
    showPicture(report, series, `${file.name}: ${report.verdict}`);
  } catch (error) {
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
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length) handle(event.dataTransfer.files[0]);
});
