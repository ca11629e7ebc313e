// The name each download is offered under.

import assert from 'node:assert/strict';
import test from 'node:test';

import { outputfilename, uniquenames } from '../site/outputs.mjs';

test('the song name with its extension replaced by the output kind', () => {
  const cases = [
    ['song.kvs', 'song.px2', 'song.s'],
    ['SONG.KVS', 'SONG.px2', 'SONG.s'],
    ['my.song.kvs', 'my.song.px2', 'my.song.s'],
    ['song', 'song.px2', 'song.s'],
    ['song.', 'song.px2', 'song.s'],
    ['.kvs', '.kvs.px2', '.kvs.s'],
    ['a song ♪.kvs', 'a song ♪.px2', 'a song ♪.s'],
  ];
  for (const [song, binary, source] of cases) {
    assert.deepEqual([outputfilename(song, 'kv2px2'), outputfilename(song, 'kv2px2src')],
      [binary, source], song);
  }
});

test('the names in an archive are each one once', () => {
  const cases = [
    [['a.px2', 'b.px2'], ['a.px2', 'b.px2']],
    [['a.px2', 'a.px2', 'a.px2'], ['a.px2', 'a (2).px2', 'a (3).px2']],
    // A number another file already has is skipped.
    [['a.px2', 'a.px2', 'a (2).px2'], ['a.px2', 'a (3).px2', 'a (2).px2']],
    [['.s', '.s'], ['.s', '.s (2)']],
    [['song', 'song'], ['song', 'song (2)']],
    [[], []],
  ];
  for (const [names, unique] of cases) assert.deepEqual(uniquenames(names), unique, names.join(', '));
});
