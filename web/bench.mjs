// Figures for the web module, printed and never judged: time per conversion and per px2info
// call in the module beside the native programs, and what the page downloads. Usage: node bench.mjs [REPORT]
// (run by ctest --preset wasm as web_bench; REPORT gets the same table).

import { spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { gzipSync } from 'node:zlib';

import { loadmodule, nativedir, scratchdir, sitedir, sourcedir } from './test/helpers.mjs';

const lines = [];
const say = (line = '') => lines.push(line);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timed(runs, work) {
  const times = [];
  for (let run = 0; run < runs; ++run) {
    const start = performance.now();
    work();
    times.push(performance.now() - start);
  }
  return median(times);
}

const ms = (value) => `${value.toFixed(3)} ms`.padStart(11);

const startload = performance.now();
const converter = await loadmodule();
const loadtime = performance.now() - startload;

const dir = scratchdir('bench');
const songs = [['example', path.join(sourcedir, 'examples', 'example.kvs')]];
for (const kind of ['longtrace', 'limits']) {
  const file = path.join(dir, `${kind}.kvs`);
  spawnSync(path.join(nativedir, 'makebench'), [kind, file]);
  songs.push([kind, file]);
}

// The native figures come from timeconvert, the same warm loop in a native process; the whole
// program run (starting the process, reading, converting, writing) is shown beside them.
function nativeinprocess(program, file, runs) {
  const run = spawnSync(path.join(nativedir, 'timeconvert'), [program, file, String(runs)]);
  if (run.status !== 0) throw new Error(`timeconvert failed: ${run.stderr}`);
  return Number.parseFloat(run.stdout.toString());
}

say('The web module (in node) beside the native build: median time of one warm conversion in the');
say('process, and of a whole run of the native program for comparison.');
say();
say(`${'song'.padEnd(10)} ${'program'.padEnd(10)} ${'module'.padStart(11)} ${'native'.padStart(11)}  ${'module/native'.padStart(13)} ${'native run'.padStart(11)}`);
for (const [name, file] of songs) {
  const bytes = readFileSync(file);
  for (const program of ['kv2px2', 'kv2px2src']) {
    const runs = name === 'example' ? 201 : 7;
    for (let warm = 0; warm < 5; ++warm) converter.convert(bytes, name, { program, maxdur: 65 });
    const module = timed(runs, () => converter.convert(bytes, name, { program, maxdur: 65 }));
    const native = nativeinprocess(program, file, runs);
    const out = path.join(dir, 'out');
    const whole = timed(Math.min(runs, 21), () => spawnSync(path.join(nativedir, program), [file, out]));
    say(`${name.padEnd(10)} ${program.padEnd(10)} ${ms(module)} ${ms(native)}  ${`${(module / native).toFixed(2)}x`.padStart(13)} ${ms(whole)}`);
  }
}
say();

// px2info on what the conversion of the example writes: the module's call beside a whole run of
// the native program (starting the process, reading, inspecting, writing).
say('px2info on the example\'s conversion: median time of one warm call of the module, and of a');
say('whole run of the native px2info for comparison.');
say();
say(`${'file'.padEnd(12)} ${'run'.padEnd(28)} ${'module'.padStart(11)} ${'native run'.padStart(11)}`);
const examplesong = readFileSync(songs[0][1]);
// The example with one note changed, against the file made from the example: a stale file.
const editedfile = path.join(dir, 'edited.kvs');
spawnSync(path.join(nativedir, 'makebench'), ['edited-example', editedfile]);
const editedsong = readFileSync(editedfile);
for (const [program, filename] of [['kv2px2', 'example.px2'], ['kv2px2src', 'example.s']]) {
  const { output } = converter.convert(examplesong, 'example.kvs', { program, maxdur: 65 });
  writeFileSync(path.join(dir, filename), output);
  writeFileSync(path.join(dir, 'example.kvs'), examplesong);
  const runs = [
    ['px2info FILE', [filename], () => converter.inspect(output, filename, null, '')],
    ['px2info --source SONG FILE', ['--source', 'example.kvs', filename],
      () => converter.inspect(output, filename, examplesong, 'example.kvs')],
    ['  and --svg OUT', ['--source', 'example.kvs', '--svg', 'example.svg', filename],
      () => converter.inspect(output, filename, examplesong, 'example.kvs', { svg: true })],
    ['  edited SONG (a stale FILE)', ['--source', 'edited.kvs', filename],
      () => converter.inspect(output, filename, editedsong, 'edited.kvs')],
  ];
  for (const [label, args, call] of runs) {
    for (let warm = 0; warm < 5; ++warm) call();
    const module = timed(51, call);
    const whole = timed(21, () => spawnSync(path.join(nativedir, 'px2info'), args, { cwd: dir }));
    say(`${filename.padEnd(12)} ${label.padEnd(28)} ${ms(module)} ${ms(whole)}`);
  }
}
say();
// The renders the page plays and saves: both sides of every song of the example, and of the
// limits song's first song (ten minutes each), as whole WAV files; and how long a play from the
// last frame waits for its first samples (the chip settled on the two seconds before it, the
// frames before those played without it).
say('Rendering in the module: both sides of each song, as the page saves them (px2info --wav\'s');
say('WAV files), against how long the music lasts; and a play\'s first samples from the last frame.');
say();
say(`${'song'.padEnd(10)} ${'songs'.padStart(5)} ${'music'.padStart(9)} ${'render'.padStart(11)} ${'faster'.padStart(8)} ${'from the end'.padStart(13)}`);
for (const [name, file, only] of [['example', songs[0][1], 0], ['limits', songs[2][1], 1]]) {
  const bytes = readFileSync(file);
  const sound = converter.sound(converter.convert(bytes, name).output, bytes, name);
  const rendered = only || sound.songs;
  let frames = 0;
  const start = performance.now();
  for (let song = 1; song <= rendered; ++song) {
    for (const side of ['song', 'file']) {
      frames += sound.frames(song, side);
      sound.wav(song, side);
    }
  }
  const render = performance.now() - start;
  const last = sound.frames(1, 'file') - 1;
  const seek = timed(5, () => {
    const cursor = sound.cursor(1, 'file', last);
    cursor.render(10);
    cursor.release();
  });
  sound.release();
  const music = frames / 50;
  say(`${name.padEnd(10)} ${String(rendered).padStart(5)} ${`${music.toFixed(1)} s`.padStart(9)} ${ms(render)} ${`${(music * 1000 / render).toFixed(0)}x`.padStart(8)} ${ms(seek).padStart(13)}`);
}
say();

say(`module load and instantiation in node: ${loadtime.toFixed(1)} ms`);
say();

const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`.padStart(10);
const names = readdirSync(sitedir).filter((name) => statSync(path.join(sitedir, name)).isFile()).sort();
const width = Math.max(...names.map((name) => name.length)) + 2;
say(`${'file'.padEnd(width)} ${'raw'.padStart(10)} ${'gzipped'.padStart(10)}`);
let raw = 0;
let packed = 0;
let moduleraw = 0;
for (const name of names) {
  const file = path.join(sitedir, name);
  const content = readFileSync(file);
  const zipped = gzipSync(content, { level: 9 }).length;
  raw += content.length;
  packed += zipped;
  if (name.startsWith('kv2px2.')) moduleraw += content.length;
  say(`${name.padEnd(width)} ${kib(content.length)} ${kib(zipped)}`);
}
say(`${'all'.padEnd(width)} ${kib(raw)} ${kib(packed)}`);
say(`the module (.wasm and .js): ${kib(moduleraw).trim()} raw`);

const report = lines.join('\n') + '\n';
process.stdout.write(report);
if (process.argv[2]) writeFileSync(process.argv[2], report);
