// Converts, lists and compares off the page's thread. The page sends one task at a time and
// gets one reply for it (two for a song that converts); every reply carries the task's id, and
// the last one for a task also { last: true }.
//
//   { task: 'file', file, name, options, outputname, song, songname }
//     file a File or Blob; options the conversion's, as the module's convert takes them
//     ({ program, maxdur, faithful, ... }). A converted file (told by its content) is checked
//     as px2info FILE does and, with song (the File of its song, or null), compared with it at
//     options.maxdur:
//       { kind: 'kv2px2' | 'kv2px2src', listing: { status, err }, report: REPORT | null }
//     Anything else is a song, converted with options:
//       { kind: 'song', status, log, output, explanation } (explanation: what px2info --source
//       SONG says of a song that did not convert, else ''), then, when it converted, the report of its output
//       (named outputname) against it: { report: REPORT, listing: { status, err } }
//     REPORT is what the page shows of px2info --source at once, read from its JSON:
//       { status, err, agree, playfindingcount, songswithfindings, changecount,
//       cannotplaycount, songfindings, changes, places } (songfindings: each song's
//       playfindingcount, song 1 first; changes: each of the JSON's changes as { kind, number,
//       text, advice, keeps, findings } with findings the numbers of its findings by song,
//       { 2: [1, 5] }; places: { findings: [{ song, number, text, first, last }], changes:
//       [{ kind, number, text, song, first, last }] }, the frames where each finding and
//       each change's first finding play; all but status and err absent on trouble)
//   { task: 'part', file, name, song, songname, maxdur, json, svg, all }
//     px2info on file (its listing, or with song its report, as JSON or text, and the pictures,
//     one per song):
//       { part: { status, out, err, svgs } }
//   { task: 'zip', entries: [{ name, input }] }  ->  { zip } (a Blob)
//   The renders of both sides of a converted file, px2info --wav's (listen.mjs sends these to
//   a worker of its own, so that a batch being converted does not hold up the sound). key
//   names the file and song; the worker keeps the last one read, and the last render under way.
//   { task: 'sound', key, file, song, songname }
//     -> { sound: { songs, sides: [{ song: { frames, played } | null, file: ... }] } }
//   { task: 'render', key, file, song, songname, s, side, stream, from, frames }
//     frames frames' samples of song s's side ('song' or 'file') from frame from on; a render
//     of the same stream that goes on where the last one ended takes up where it was:
//       { samples } (an Int16Array, 882 samples a frame at 44,100 a second)
//   { task: 'wav', key, file, song, songname, s, side }  ->  { wav } (a Blob, px2info's bytes)
//   Any task that fails: { error } (why, in one line).
// The first message says what the module allows: { limits: { defaultMaxdur, kv2px2, kv2px2src } }.

import createConverter from './kv2px2.mjs';

let converter = createConverter();

converter.then(
  (module) => self.postMessage({
    limits: {
      defaultMaxdur: module.defaultMaxdur,
      kv2px2: module.longestDuration('kv2px2'),
      kv2px2src: module.longestDuration('kv2px2src'),
    },
  }),
  () => {}); // each task reports the failure

// Anything but a refused argument may have left the module unusable: start a fresh one.
function failure(error) {
  if (!(error instanceof TypeError)) {
    opened = null; // of the old module
    playing = null;
    converter = createConverter();
  }
  return String(error?.message ?? error);
}

// Nothing past limit is read, however large the file; null when it cannot be read, which the
// conversion reports as the programs report a missing file.
async function readbytes(file, limit = file.size) {
  try {
    return new Uint8Array(await file.slice(0, limit).arrayBuffer());
  } catch {
    return null;
  }
}

// What the page keeps of a listing: whether the file is sound, and why not.
const listingstate = ({ status, err }) => ({ status, err });
function changestate({ kind, number, text, advice, changes: keeps, findings }) {
  const bysong = {};
  for (const { song, finding } of findings) (bysong[song] ??= []).push(finding);
  return { kind, number, text, advice, keeps: keeps ?? [], findings: bysong };
}
function reportstate({ status, out, err }) {
  if (status > 1) return { status, err };
  const { agree, playfindingcount, songswithfindings, changecount, cannotplaycount, songs, changes } =
    JSON.parse(out);
  return {
    status, err, agree, playfindingcount, songswithfindings, changecount, cannotplaycount,
    songfindings: songs.map((song) => song.playfindingcount),
    changes: changes.map(changestate),
    places: places(songs, changes),
  };
}

// Where the report's changes and findings play, for the page's "listen": each finding its song
// and frames, each change those of its first finding.
function places(songs, changes) {
  const frames = (song, number) => {
    const finding = songs[song - 1]?.playfindings.find((found) => found.number === number);
    return finding ? { song, first: finding.firstframe, last: finding.lastframe } : null;
  };
  return {
    findings: songs.flatMap((song) => song.playfindings.map((finding) => ({
      text: finding.text, ...frames(song.song, finding.number), number: finding.number,
    }))),
    changes: changes.flatMap((change) => {
      const at = change.findings.map(({ song, finding }) => frames(song, finding)).find(Boolean);
      return at ? [{ kind: change.kind, number: change.number, text: change.text, ...at }] : [];
    }),
  };
}

function listing(module, bytes, name) {
  return module.inspect(bytes, name, null, '');
}

// The page's maxdur field always holds a number: its default stands for none given, so that
// px2info looks for the maxdur a file was made with, as it does without --maxdur.
const askedmaxdur = (module, maxdur) => (maxdur === module.defaultMaxdur ? Number.NaN : maxdur);

function report(module, bytes, name, song, songname, maxdur) {
  return module.inspect(bytes, name, song, songname, { maxdur: askedmaxdur(module, maxdur), json: true });
}

async function checkconverted(module, kind, bytes, { id, file, name, song, songname, options }) {
  // A converted file may be larger than any song: read it whole.
  const whole = bytes.length < file.size ? await readbytes(file) : bytes;
  if (whole === null) throw new Error(`${name} can no longer be read`);
  const songbytes = song ? await readbytes(song, module.maxSongFileSize) : null;
  self.postMessage({
    id,
    last: true,
    kind,
    listing: listingstate(listing(module, whole, name)),
    report: songbytes
      ? reportstate(report(module, whole, name, songbytes, songname, options.maxdur))
      : null,
  });
}

async function convertsong(module, bytes, { id, name, options, outputname }) {
  const { status, log, output } = module.convert(bytes, name, options);
  const kept = status === 0 ? output.slice() : null;
  // A song that does not convert is explained as px2info --source SONG explains it.
  const explanation = kept === null && bytes !== null ? module.explain(bytes, name, options).out : '';
  self.postMessage({ id, last: kept === null, kind: 'song', status, log, output, explanation },
    [output.buffer]);
  if (kept === null) return;
  self.postMessage({
    id,
    last: true,
    report: reportstate(report(module, kept, outputname, bytes, name, options.maxdur)),
    listing: listingstate(listing(module, kept, outputname)),
  });
}

async function file(task) {
  const module = await converter;
  const bytes = await readbytes(task.file, module.maxSongFileSize);
  const kind = bytes === null ? '' : module.convertedKind(bytes);
  if (kind) await checkconverted(module, kind, bytes, task);
  else await convertsong(module, bytes, task);
}

async function part({ id, file, name, song, songname, maxdur, json, svg, all }) {
  const module = await converter;
  const bytes = await readbytes(file);
  if (bytes === null) throw new Error(`${name} can no longer be read`);
  const songbytes = song ? await readbytes(song, module.maxSongFileSize) : null;
  if (song && songbytes === null) throw new Error(`${songname} can no longer be read`);
  const result = module.inspect(bytes, name, songbytes, songname,
    { maxdur: askedmaxdur(module, maxdur), svg, json, all: Boolean(all) });
  const { status, out, err, svgs } = result;
  self.postMessage({ id, last: true, part: { status, out, err, svgs } });
}

// The zip library is loaded with the first archive asked for.
async function zip({ id, entries }) {
  const { downloadZip } = await import('./client-zip.js');
  const archive = await downloadZip(entries.map(({ name, input }) => ({ name, input }))).blob();
  self.postMessage({ id, last: true, zip: new Blob([archive], { type: 'application/zip' }) });
}

// The renders: one sound read (the last key's), one cursor (the last stream's, with the frame it
// goes on from).
let opened = null; // { key, sound }
let playing = null; // { stream, s, side, next, cursor }

function closesound() {
  playing?.cursor.release();
  playing = null;
  opened?.sound?.release();
  opened = null;
}

async function soundof({ key, file, song, songname }) {
  if (opened?.key === key) return opened.sound;
  const module = await converter;
  const bytes = await readbytes(file);
  if (bytes === null) throw new Error('The file can no longer be read');
  const songbytes = song ? await readbytes(song, module.maxSongFileSize) : null;
  if (song && songbytes === null) throw new Error(`${songname} can no longer be read`);
  closesound();
  const made = module.sound(bytes, songbytes, songname ?? '');
  if (made === null) throw new Error('The file holds no song to play');
  opened = { key, sound: made };
  return made;
}

async function sound(task) {
  const made = await soundof(task);
  const side = (s, which) => (made.has(s, which)
    ? { frames: made.frames(s, which), played: made.played(s, which) } : null);
  const sides = [];
  for (let s = 1; s <= made.songs; ++s) sides.push({ song: side(s, 'song'), file: side(s, 'file') });
  self.postMessage({ id: task.id, last: true, sound: { songs: made.songs, sides } });
}

async function render(task) {
  const made = await soundof(task);
  const { id, s, side, stream, from, frames } = task;
  if (!(playing?.stream === stream && playing.s === s && playing.side === side && playing.next === from)) {
    playing?.cursor.release();
    playing = null;
    playing = { stream, s, side, next: from, cursor: made.cursor(s, side, from) };
  }
  const samples = playing.cursor.render(frames);
  playing.next += frames;
  self.postMessage({ id, last: true, samples }, [samples.buffer]);
}

async function wav(task) {
  const made = await soundof(task);
  const bytes = made.wav(task.s, task.side);
  self.postMessage({ id: task.id, last: true, wav: new Blob([bytes], { type: 'audio/wav' }) });
}

const tasks = { file, part, zip, sound, render, wav };

// One task at a time, in the order sent.
let done = Promise.resolve();
self.onmessage = ({ data }) => {
  done = done.then(() => tasks[data.task](data)).catch((error) => {
    self.postMessage({ id: data.id, last: true, error: failure(error) });
  });
};
