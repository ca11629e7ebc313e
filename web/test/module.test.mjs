// The WebAssembly module against the native programs: for every song, both programs and a range
// of maxdur values, the module's log, status and output bytes are the program's stdout, exit
// status and output file.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  loadmodule, runnative, runpx2info, scratchdir, scratchroot, songfiles, sourcedir, writesong,
} from './helpers.mjs';

const converter = await loadmodule();

const programs = ['kv2px2', 'kv2px2src'];
// [argument as typed to the program, number given to the module]
const maxdurs = [
  [undefined, Number.NaN],
  ['30', 30],
  ['65', 65],
  ['66', 66],
  ['100', 100],
  ['-3', -3],
];

function agrees(songfile, bytes, program, [typed, given]) {
  const native = runnative(program, songfile, typed);
  const result = converter.convert(bytes, path.basename(songfile), { program, maxdur: given });
  const label = `${path.basename(songfile)}, ${program}, maxdur ${typed ?? 'not given'}`;
  assert.equal(native.stderr, '', `${label}: the program printed to standard error`);
  assert.equal(result.log, native.log, `${label}: log`);
  assert.equal(result.status, native.status, `${label}: status`);
  assert.ok(result.output instanceof Uint8Array, `${label}: output is a Uint8Array`);
  if (native.status === 0) {
    assert.ok(Buffer.from(result.output).equals(native.output), `${label}: output bytes`);
  } else {
    assert.equal(native.output, null, `${label}: the failed program wrote a file`);
    assert.equal(result.output.length, 0, `${label}: a failed conversion returned bytes`);
  }
  return native.status;
}

function agreesthroughout(songfile, bytes = readFileSync(songfile)) {
  const statuses = new Set();
  for (const program of programs) {
    for (const maxdur of maxdurs) statuses.add(agrees(songfile, bytes, program, maxdur));
  }
  return statuses;
}

const statuses = new Set();
for (const song of songfiles()) {
  const where = song.startsWith(sourcedir + path.sep) && !song.startsWith(scratchroot) ? 'committed' : 'made';
  test(`${where}: ${path.basename(song)}`, () => {
    for (const status of agreesthroughout(song)) statuses.add(status);
  });
}
// The module explains a song as px2info --source SONG --program P does: why it does not
// convert, or its placed warnings.
test('the explanation of a song is px2info\'s', () => {
  let failed = 0;
  for (const song of songfiles()) {
    const bytes = readFileSync(song);
    for (const program of programs) {
      const native = runpx2info(path.dirname(song),
        ['--source', path.basename(song), '--program', program]);
      const result = converter.explain(bytes, path.basename(song), { program });
      const label = `${path.basename(song)}, ${program}`;
      assert.equal(result.status, native.status, `${label}: status`);
      assert.equal(result.out, native.out, `${label}: explanation`);
      if (native.status === 1) ++failed;
    }
  }
  assert.ok(failed > 10, 'songs that do not convert were explained');
});

// Each switch of the module is the programs' switch of that name.
test('the switches agree with the programs', () => {
  assert.deepEqual(converter.switches, ['faithful']);
  for (const name of converter.switches) {
    for (const song of songfiles()) {
      const bytes = readFileSync(song);
      for (const program of programs) {
        const native = runnative(program, song, undefined, [`--${name}`]);
        const result = converter.convert(bytes, path.basename(song), { program, [name]: true });
        const label = `${path.basename(song)}, ${program} --${name}`;
        assert.equal(result.log, native.log, `${label}: log`);
        assert.equal(result.status, native.status, `${label}: status`);
        if (native.status === 0) {
          assert.ok(Buffer.from(result.output).equals(native.output), `${label}: output bytes`);
        }
        const off = converter.convert(bytes, path.basename(song), { program, [name]: false });
        const plain = converter.convert(bytes, path.basename(song), { program });
        assert.deepEqual(off, plain, `${label}: false is the default`);
      }
    }
  }
});

test('the song set holds songs that convert and songs that fail', () => {
  assert.deepEqual([...statuses].sort(), [0, 1]);
});

// Damage the reader meets in the field: files cut short anywhere, and stray bytes. A fixed
// seed keeps every run on the same songs.
test('cut and damaged copies of the example', () => {
  const example = readFileSync(path.join(sourcedir, 'examples', 'example.kvs'));
  const dir = scratchdir('damaged');
  const cuts = [0, 1, 4, 5, 6, 100, 500, example.length - 1];
  for (const cut of cuts) {
    agreesthroughout(writesong(dir, `cut${cut}.kvs`, example.subarray(0, cut)));
  }
  let seed = 0x2545f491;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  for (let copy = 0; copy < 24; ++copy) {
    const bytes = Buffer.from(example);
    for (let flips = 1 + Math.floor(random() * 4); flips > 0; --flips) {
      bytes[5 + Math.floor(random() * (bytes.length - 5))] = Math.floor(random() * 256);
    }
    agreesthroughout(writesong(dir, `damaged${copy}.kvs`, bytes));
  }
});

test('names in messages are the names given, as typed', () => {
  const dir = scratchdir('names');
  for (const name of ['my song.kvs', 'ünïcode ♪.kvs', 'song']) {
    agreesthroughout(writesong(dir, name, Buffer.from('KVS5')));
  }
});

test('a file that cannot be read fails as a missing file does', () => {
  for (const program of programs) {
    const native = runnative(program, path.join(scratchdir('missing'), 'gone.kvs'), undefined);
    const result = converter.convert(null, 'gone.kvs', { program });
    assert.equal(native.log, 'Could not open input song gone.kvs\n');
    assert.deepEqual([result.log, result.status, result.output.length], [native.log, 1, 0]);
  }
});

test('maxdur given as any number is read as the programs read the argument', () => {
  const example = path.join(sourcedir, 'examples', 'example.kvs');
  const bytes = readFileSync(example);
  const cases = [
    ['30', 30.7],
    ['-3', -3.9],
    ['2147483647', 1e12],
    ['-2147483648', -1e12],
    ['abc', Number.NaN],
  ];
  for (const program of programs) {
    for (const maxdur of cases) agrees(example, bytes, program, maxdur);
  }
});

test('bad arguments are refused with a TypeError', () => {
  const song = new Uint8Array([0x4b, 0x56, 0x53, 0x35]);
  const options = { program: 'kv2px2', maxdur: 65 };
  const before = converter.convert(song, 's.kvs', options);
  assert.throws(() => converter.convert(song, 's.kvs', { ...options, program: 'kv2px3' }), {
    name: 'TypeError',
    message: 'Unknown program "kv2px3": kv2px2 or kv2px2src',
  });
  // A misspelt option is refused, not taken for its default.
  assert.throws(() => converter.convert(song, 's.kvs', { ...options, faithfull: true }), {
    name: 'TypeError',
    message: 'Unknown option "faithfull": program, maxdur, faithful',
  });
  assert.throws(() => converter.convert(song, 's.kvs', 65), {
    name: 'TypeError', message: 'The options must be an object',
  });
  assert.throws(() => converter.convert(song.buffer, 's.kvs', options), TypeError);
  assert.throws(() => converter.convert([1, 2], 's.kvs', options), TypeError);
  assert.throws(() => converter.convert(song, 42, options), TypeError);
  assert.throws(() => converter.longestDuration('kv2px3'), TypeError);
  // A refused call leaves the module as it was; the options left out are the programs' defaults.
  assert.deepEqual(converter.convert(song, 's.kvs', options), before);
  assert.deepEqual(converter.convert(song, 's.kvs', { maxdur: 65 }), before);
});

test('the limits the page shows come from the module', () => {
  assert.equal(converter.defaultMaxdur, 65);
  assert.equal(converter.longestDuration('kv2px2'), 65);
  assert.equal(converter.longestDuration('kv2px2src'), 66);
  assert.equal(converter.maxSongFileSize, 1 << 20);
});

// Every call gives back what it took of the module's memory: a page converts and inspects
// hundreds of files with one module.
test('calls give their memory back', () => {
  const example = readFileSync(path.join(sourcedir, 'examples', 'example.kvs'));
  const calls = () => {
    for (const program of programs) {
      const { output } = converter.convert(example, 'example.kvs', { program, maxdur: 65, faithful: true });
      converter.inspect(output, 'f', example, 'example.kvs', { maxdur: 65, svg: true, json: true });
      converter.inspect(output, 'f', null, '');
      converter.convertedKind(output);
    }
  };
  calls();
  const size = converter.HEAPU8.length;
  for (let round = 0; round < 100; ++round) calls();
  assert.equal(converter.HEAPU8.length, size);
});
