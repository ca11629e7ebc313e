// The module's inspect against the native px2info: for converted songs of both programs, the
// listing (px2info FILE) and the fidelity report with its picture (px2info --source SONG
// --maxdur N --svg OUT FILE), as text and as JSON (--json), give the same exit status,
// standard output, standard error and SVG. Damaged files and songs that do not convert take
// the trouble paths.

import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { loadmodule, runnative, runpx2info, scratchdir, sourcedir, writesong } from './helpers.mjs';

const converter = await loadmodule();

const programs = { kv2px2: '.px2', kv2px2src: '.s' };
// [--maxdur as typed to px2info (none for the default), number given to the module]
const maxdurs = [[undefined, Number.NaN], ['30', 30], ['100', 100]];

const example = path.join(sourcedir, 'examples', 'example.kvs');
const corpus = path.join(sourcedir, 'fuzz', 'corpus');
// Every committed seed that converts, the example first: they differ from their songs in every
// way the report knows, and agree in others.
const songs = [example, ...readdirSync(corpus).sort().filter((name) => !name.startsWith('fatal-'))
  .map((name) => path.join(corpus, name))];

// A directory holding the song and the file under their own names, as px2info is run on them.
function workdir(songfile, filename, filebytes) {
  const dir = scratchdir('inspect');
  writesong(dir, path.basename(songfile), readFileSync(songfile));
  writesong(dir, filename, filebytes);
  return dir;
}

function sameresult(result, native, label) {
  assert.equal(result.err, native.err, `${label}: standard error`);
  assert.equal(result.out, native.out, `${label}: standard output`);
  assert.equal(result.status, native.status, `${label}: status`);
}

// The listing of filebytes, named filename, as text and as JSON.
function listingagrees(dir, filename, filebytes, label) {
  const native = runpx2info(dir, [filename]);
  const result = converter.inspect(filebytes, filename, null, '');
  sameresult(result, native, `${label}, listing`);
  assert.equal(result.svg, '', `${label}: a listing draws no picture`);
  const json = converter.inspect(filebytes, filename, null, '', { json: true });
  sameresult(json, runpx2info(dir, ['--json', filename]), `${label}, listing as JSON`);
  return native.status;
}

// The report of filebytes against the song, with and without the picture.
function reportagrees(dir, songfile, filename, filebytes, [typed, given], label) {
  const songname = path.basename(songfile);
  const song = readFileSync(songfile);
  const args = ['--source', songname, ...(typed === undefined ? [] : ['--maxdur', typed]), filename];
  const native = runpx2info(dir, args, true);
  const result = converter.inspect(filebytes, filename, song, songname, { maxdur: given, svg: true });
  const where = `${label}, report, maxdur ${typed ?? 'not given'}`;
  sameresult(result, native, where);
  assert.deepEqual(result.svgs, native.svgs, `${where}: pictures`);
  assert.equal(result.svg, native.svgs[0] ?? '', `${where}: the first picture`);
  const plain = converter.inspect(filebytes, filename, song, songname, { maxdur: given });
  sameresult(plain, native, `${where}, without the picture`);
  assert.deepEqual(plain.svgs, [], `${where}: no picture not asked for`);
  const json = converter.inspect(filebytes, filename, song, songname, { maxdur: given, json: true });
  sameresult(json, runpx2info(dir, ['--json', ...args]), `${where}, as JSON`);
  return native.status;
}

const seen = { listing: new Set(), report: new Set() };
for (const songfile of songs) {
  test(`converted: ${path.basename(songfile)}`, () => {
    for (const [program, extension] of Object.entries(programs)) {
      for (const maxdur of maxdurs) {
        const converted = runnative(program, songfile, maxdur[0]);
        assert.equal(converted.status, 0, `${songfile} converts with ${program}`);
        const filename = path.basename(songfile, '.kvs') + extension;
        const dir = workdir(songfile, filename, converted.output);
        const label = `${filename} (${program}, maxdur ${maxdur[0] ?? 'not given'})`;
        seen.listing.add(listingagrees(dir, filename, converted.output, label));
        seen.report.add(reportagrees(dir, songfile, filename, converted.output, maxdur, label));
      }
    }
  });
}
test('the songs hold files that play like their songs and files that do not', () => {
  assert.deepEqual([...seen.report].sort(), [0, 1]);
  assert.deepEqual([...seen.listing], [0]);
});

test('a file converted with another maxdur than the report is given', () => {
  for (const [program, extension] of Object.entries(programs)) {
    const converted = runnative(program, example, '30');
    const filename = `example${extension}`;
    const dir = workdir(example, filename, converted.output);
    reportagrees(dir, example, filename, converted.output, maxdurs[0], `${filename} made with 30`);
  }
});

// Damage to the file, not the song: the validator's findings, files of neither kind and files
// that cannot be read. A fixed seed keeps every run on the same files.
test('cut and damaged files', () => {
  let seed = 0x1b873593;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const statuses = new Set();
  for (const [program, extension] of Object.entries(programs)) {
    const { output } = runnative(program, example, undefined);
    const copies = [0, 1, 10, 100, output.length - 1].map((cut) => output.subarray(0, cut));
    for (let copy = 0; copy < 16; ++copy) {
      const bytes = Buffer.from(output);
      for (let flips = 1 + Math.floor(random() * 3); flips > 0; --flips) {
        bytes[Math.floor(random() * bytes.length)] = Math.floor(random() * 256);
      }
      copies.push(bytes);
    }
    for (const [index, bytes] of copies.entries()) {
      const filename = `damaged${index}${extension}`;
      const dir = workdir(example, filename, bytes);
      statuses.add(listingagrees(dir, filename, bytes, filename));
      statuses.add(reportagrees(dir, example, filename, bytes, maxdurs[0], filename));
    }
  }
  assert.deepEqual([...statuses].sort(), [0, 1, 2]);
});

test('a song that does not load or convert is trouble, with its one line', () => {
  const { output } = runnative('kv2px2', example, undefined);
  for (const name of ['fatal-truncated', 'fatal-patterns']) {
    const songfile = path.join(corpus, name);
    const dir = workdir(songfile, 'example.px2', output);
    assert.equal(reportagrees(dir, songfile, 'example.px2', output, maxdurs[0], name), 2);
  }
});

test('names in the text are the names given, as typed', () => {
  const { output } = runnative('kv2px2', example, undefined);
  const songfile = writesong(scratchdir('names'), 'ünïcode ♪.kvs', readFileSync(example));
  const dir = workdir(songfile, 'my file ♪.px2', output);
  listingagrees(dir, 'my file ♪.px2', output, 'names');
  reportagrees(dir, songfile, 'my file ♪.px2', output, maxdurs[0], 'names');
});

test('bad arguments are refused with a TypeError', () => {
  const bytes = new Uint8Array([1, 2, 3]);
  assert.throws(() => converter.inspect(null, 'f', null, ''), {
    name: 'TypeError', message: 'The file must be a Uint8Array',
  });
  assert.throws(() => converter.inspect(bytes.buffer, 'f', null, ''), TypeError);
  assert.throws(() => converter.inspect(bytes, 'f', [1, 2], 's'), {
    name: 'TypeError', message: 'The source song must be a Uint8Array, or null for the listing',
  });
  // px2info takes no conversion switch: it finds the faithful conversion by itself.
  assert.throws(() => converter.inspect(bytes, 'f', null, '', { faithful: true }), {
    name: 'TypeError', message: 'Unknown option "faithful": maxdur, svg, json, all',
  });
  // The module is still sound after a refusal.
  assert.equal(converter.inspect(bytes, 'f', null, '', { maxdur: 65 }).status, 2);
});

test('a file is told a converted one by its content, as px2info tells it', () => {
  const song = readFileSync(example);
  const cases = [
    ['kv2px2', runnative('kv2px2', example, undefined).output],
    ['kv2px2src', runnative('kv2px2src', example, undefined).output],
    ['', song],
    ['', new Uint8Array(0)],
    ['', Buffer.from('P')],
  ];
  for (const [kind, bytes] of cases) {
    assert.equal(converter.convertedKind(new Uint8Array(bytes)), kind, `${bytes.length} bytes`);
  }
  assert.throws(() => converter.convertedKind(null), { name: 'TypeError', message: 'The file must be a Uint8Array' });
});
