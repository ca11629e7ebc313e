// The module's renders, which the page plays and saves: its WAV files against px2info --wav's,
// and the stretches it plays from any frame against those files.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { loadmodule, runpx2infowav, scratchdir, sourcedir, writesong } from './helpers.mjs';

const converter = await loadmodule();
const example = readFileSync(path.join(sourcedir, 'examples', 'example.kvs'));
const converted = Object.fromEntries(['kv2px2', 'kv2px2src'].map((program) =>
  [program, converter.convert(example, 'example.kvs', { program }).output]));
const samplesperframe = 882;

// The WAV file's samples, past its 44-byte header.
const samplesof = (wav) => new Int16Array(wav.buffer, wav.byteOffset + 44, (wav.length - 44) / 2);

test('the WAV files are px2info --wav\'s, with the song and without', () => {
  for (const [program, file] of Object.entries(converted)) {
    const dir = scratchdir('sound');
    const filename = `example${program === 'kv2px2' ? '.px2' : '.s'}`;
    writesong(dir, 'example.kvs', example);
    writesong(dir, filename, file);
    for (const withsong of [true, false]) {
      const native = runpx2infowav(dir, withsong ? ['--source', 'example.kvs', filename] : [filename]);
      const sound = converter.sound(file, withsong ? example : null, 'example.kvs');
      assert.equal(sound.songs, 3);
      const made = new Map();
      for (let song = 1; song <= sound.songs; ++song) {
        for (const side of ['song', 'file']) {
          assert.equal(sound.has(song, side), side === 'file' || withsong, `${program}: song ${song} has its ${side}`);
          if (!sound.has(song, side)) continue;
          const wav = sound.wav(song, side);
          assert.equal(wav.length, 44 + 2 * samplesperframe * sound.frames(song, side));
          made.set(`out-${song}-${side}.wav`, Buffer.from(wav));
        }
      }
      sound.release();
      assert.deepEqual([...made.keys()].sort(), [...native.keys()], `${program}: the files`);
      for (const [name, bytes] of native) assert.ok(bytes.equals(made.get(name)), `${program}, ${name}: bytes`);
    }
  }
});

// Per frame, how loud: a measure that does not hang on the oscillators' phases.
function loudness(samples, frame) {
  let sum = 0;
  for (let i = frame * samplesperframe; i < (frame + 1) * samplesperframe; ++i) sum += samples[i] * samples[i];
  return Math.sqrt(sum / samplesperframe);
}

test('a stretch from any frame plays as the whole render there', () => {
  const sound = converter.sound(converted.kv2px2, example, 'example.kvs');
  for (const side of ['song', 'file']) {
    const whole = samplesof(sound.wav(1, side));
    // From the first frame, in pieces of any size: the whole render's samples.
    const cursor = sound.cursor(1, side, 0);
    let at = 0;
    for (const frames of [1, 7, 50, 0, 242]) {
      const piece = cursor.render(frames);
      assert.equal(piece.length, frames * samplesperframe);
      assert.deepEqual(piece, whole.subarray(at, at + piece.length), `${side}: ${frames} frames at sample ${at}`);
      at += piece.length;
    }
    cursor.release();
    // Within the first two seconds, a render from the song's start unheard: the same samples.
    const early = sound.cursor(1, side, 60);
    assert.deepEqual(early.render(40), whole.subarray(60 * samplesperframe, 100 * samplesperframe));
    early.release();
    // Later, the chip starts two seconds before the frame: each frame as loud as in the whole
    // render, within a fifth of it (a frame early or late is off by half or more at a note).
    for (const from of [101, 400, 777, 1100]) {
      const later = sound.cursor(1, side, from);
      const piece = later.render(50);
      later.release();
      for (let f = 0; f < 50; ++f) {
        const expected = loudness(whole, from + f);
        const difference = Math.abs(loudness(piece, f) - expected) / Math.max(expected, 300);
        assert.ok(difference < 0.25, `${side}, from frame ${from}: frame ${from + f} is off by ${difference.toFixed(2)}`);
      }
    }
  }
  sound.release();
});

test('bad arguments are refused', () => {
  assert.equal(converter.sound(example, null, ''), null, 'a song is no converted file');
  assert.equal(converter.sound(new Uint8Array(0), null, ''), null);
  assert.throws(() => converter.sound([1, 2], null, ''), TypeError);
  assert.throws(() => converter.sound(converted.kv2px2, example.buffer, 'example.kvs'), TypeError);
  const sound = converter.sound(converted.kv2px2, null, '');
  assert.throws(() => sound.cursor(1, 'both', 0), { name: 'TypeError', message: 'Unknown side "both": song or file' });
  assert.throws(() => sound.cursor(1.5, 'file', 0), TypeError);
  assert.throws(() => sound.cursor(1, 'file', -1), TypeError);
  assert.throws(() => sound.cursor(1, 'song', 0), RangeError, 'no song was given');
  assert.throws(() => sound.cursor(4, 'file', 0), RangeError, 'the file holds three songs');
  assert.equal(sound.frames(0, 'file'), 0);
  assert.equal(sound.wav(4, 'file').length, 0);
  // A cursor past the end plays on from the render's last frame: the player knows no end.
  const past = sound.cursor(1, 'file', 1e9);
  assert.equal(past.render(1).length, samplesperframe);
  past.release();
  sound.release();
  assert.throws(() => sound.frames(1, 'file'), TypeError, 'released');
  assert.throws(() => past.render(1), TypeError, 'released');
});

// A page plays and saves songs for as long as it is open, with one module.
test('renders give their memory back', () => {
  const calls = () => {
    const sound = converter.sound(converted.kv2px2src, example, 'example.kvs');
    sound.wav(2, 'song');
    const cursor = sound.cursor(3, 'file', 200);
    cursor.render(100);
    sound.cursor(1, 'song', 10).render(5); // released with its sound
    sound.release();
  };
  calls();
  const size = converter.HEAPU8.length;
  for (let round = 0; round < 30; ++round) calls();
  assert.equal(converter.HEAPU8.length, size);
});
