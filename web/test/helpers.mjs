// What the node and browser tests share: where things are, the native programs, the songs to
// convert and a local server for the page.

import { spawn, spawnSync } from 'node:child_process';
import {
  existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { once } from 'node:events';
import { fileURLToPath, pathToFileURL } from 'node:url';

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through ctest --preset wasm`);
  return value;
}

export const sitedir = setting('KV_SITE_DIR');
export const nativedir = setting('KV_NATIVE_DIR');
export const sourcedir = setting('KV_SOURCE_DIR');
const here = path.dirname(fileURLToPath(import.meta.url));

// Every scratch file of one test process lives in one directory, removed when it ends.
export const scratchroot = mkdtempSync(path.join(tmpdir(), 'kv2px2-'));
process.on('exit', () => rmSync(scratchroot, { recursive: true, force: true }));
let scratchcount = 0;

export function scratchdir(label) {
  const dir = path.join(scratchroot, `${label}${++scratchcount}`);
  mkdirSync(dir);
  return dir;
}

function nativetool(name) {
  const file = path.join(nativedir, name);
  if (!existsSync(file)) {
    throw new Error(`${file} is missing: build the default preset first (KV_NATIVE_DIR)`);
  }
  return file;
}

// One run of a command-line program, named in messages as the tests name the song: from the
// song's directory, with the song's file name as its argument. maxdur is the argument as
// typed, or undefined for none.
export function runnative(program, songfile, maxdur, options = []) {
  const out = path.join(scratchdir('out'), 'output');
  const args = [...options, path.basename(songfile), out, ...(maxdur === undefined ? [] : [maxdur])];
  const run = spawnSync(nativetool(program), args, { cwd: path.dirname(songfile) });
  if (run.error) throw run.error;
  return {
    status: run.status,
    log: run.stdout.toString('utf8'),
    stderr: run.stderr.toString('utf8'),
    output: existsSync(out) ? readFileSync(out) : null,
  };
}

// The module as the worker gets it. It is built for pages and workers, which fetch the .wasm;
// node hands it over.
export async function loadmodule() {
  const { default: createConverter } = await import(pathToFileURL(path.join(sitedir, 'kv2px2.mjs')));
  return createConverter({ wasmBinary: readFileSync(path.join(sitedir, 'kv2px2.wasm')) });
}

// One run of px2info in dir, with the files named as given there. picture: add --svg and return
// what it drew (null when it wrote nothing).
// The pictures come one per song: picture.svg for a file of one song, else picture-1.svg,
// picture-2.svg and so on.
export function runpx2info(dir, args, picture = false) {
  const svgdir = scratchdir('svg');
  const svgfile = path.join(svgdir, 'picture.svg');
  const run = spawnSync(nativetool('px2info'), [...args, ...(picture ? ['--svg', svgfile] : [])],
    { cwd: dir });
  if (run.error) throw run.error;
  const svgs = [];
  if (existsSync(svgfile)) svgs.push(readFileSync(svgfile, 'utf8'));
  for (let n = 1; existsSync(path.join(svgdir, `picture-${n}.svg`)); ++n) {
    svgs.push(readFileSync(path.join(svgdir, `picture-${n}.svg`), 'utf8'));
  }
  return {
    status: run.status,
    out: run.stdout.toString('utf8'),
    err: run.stderr.toString('utf8'),
    svgs,
  };
}

// The WAV files px2info --wav writes in dir with these arguments, by name: out.wav names them
// (out-song.wav, out-1-file.wav and so on).
export function runpx2infowav(dir, args) {
  const wavdir = scratchdir('wav');
  const run = spawnSync(nativetool('px2info'), [...args, '--wav', path.join(wavdir, 'out.wav')], { cwd: dir });
  if (run.error) throw run.error;
  if (run.status > 1) throw new Error(`px2info --wav failed: ${run.stderr}`);
  return new Map(readdirSync(wavdir).sort().map((name) => [name, readFileSync(path.join(wavdir, name))]));
}

// The example, the committed seeds, and what the song makers write now: songs of every version,
// every fatal message, the busiest tracing and a song close to every limit.
export function songfiles() {
  const songs = [path.join(sourcedir, 'examples', 'example.kvs')];
  const corpus = path.join(sourcedir, 'fuzz', 'corpus');
  for (const name of readdirSync(corpus).sort()) songs.push(path.join(corpus, name));

  const made = scratchdir('songs');
  const corpusrun = spawnSync(nativetool(path.join('fuzz', 'makecorpus')), [made]);
  if (corpusrun.status !== 0) throw new Error(`makecorpus failed: ${corpusrun.stderr}`);
  for (const name of readdirSync(made).sort()) songs.push(path.join(made, name));
  for (const kind of ['longtrace', 'limits']) {
    const file = path.join(made, `${kind}.kvs`);
    const run = spawnSync(nativetool('makebench'), [kind, file]);
    if (run.status !== 0) throw new Error(`makebench ${kind} failed: ${run.stderr}`);
    songs.push(file);
  }
  // The makers write the committed seeds too: each content once.
  const seen = new Set();
  return songs.filter((file) => {
    const content = readFileSync(file).toString('latin1');
    if (seen.has(content)) return false;
    seen.add(content);
    return true;
  });
}

// A song of the seeded generator (tests/songgenerator.h) by its name, "tempo-v5-1" for one, as
// the survey writes it: every profile's songs up to that seed, of every version.
export function generatedsong(name) {
  const [, profile, seed] = /^(\w+)-v.-(\d+)$/.exec(name);
  const dir = scratchdir('generated');
  const run = spawnSync(nativetool('survey'), ['--songs', seed, '--profile', profile, '--dump', dir]);
  const file = path.join(dir, `${name}.kvs`);
  if (run.error || !existsSync(file)) throw new Error(`survey wrote no ${name}: ${run.error ?? run.stderr}`);
  return readFileSync(file);
}

// Serves the built page on a free loopback port until stop() or the end of this process.
export async function servesite() {
  const server = spawn('python3', [path.join(here, 'serve.py'), sitedir], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = once(server, 'exit');
  // Resolves once the server is gone, so that a test can rely on it being unreachable.
  const stop = () => {
    if (server.exitCode === null && server.signalCode === null) server.kill();
    return exited;
  };
  process.on('exit', stop);
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      stop();
      process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
    });
  }
  const [line] = await once(server.stdout, 'data');
  const port = Number.parseInt(line.toString(), 10);
  if (!(port > 0)) throw new Error(`the page server did not start: ${line}`);
  return { url: `http://127.0.0.1:${port}/`, stop };
}

export function writesong(dir, name, bytes) {
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  writeFileSync(file, bytes);
  return file;
}

// The files of a zip archive, as { name: Buffer } in the archive's order, read by Python's
// zipfile, which also checks every file's CRC.
export function unzip(bytes) {
  const script = [
    'import base64, json, sys, zipfile, io',
    'archive = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))',
    'bad = archive.testzip()',
    'if bad: sys.exit("damaged: " + bad)',
    'print(json.dumps([[i.filename, base64.b64encode(archive.read(i)).decode()] for i in archive.infolist()]))',
  ].join('\n');
  const run = spawnSync('python3', ['-c', script], { input: bytes });
  if (run.status !== 0) throw new Error(`not a sound zip archive: ${run.stderr}`);
  return JSON.parse(run.stdout.toString()).map(([name, data]) => [name, Buffer.from(data, 'base64')]);
}
