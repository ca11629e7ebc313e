// The page in a real browser, as a person uses it: files chosen or dropped, the output kind and
// maxdur changed, downloads saved, listings and reports unfolded. What it shows and saves is
// held to the native programs.
// Usage: node browser.test.mjs chromium|firefox

import assert from 'node:assert/strict';
import {
  appendFileSync, existsSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { chromium, firefox } from 'playwright-core';

import { outputfilename } from '../site/outputs.mjs';
import {
  generatedsong, nativedir, runnative, runpx2info, runpx2infowav, scratchdir, servesite, songfiles, sourcedir, unzip,
  writesong,
} from './helpers.mjs';

const browsername = process.argv[2];
const executable = process.env[browsername === 'firefox' ? 'KV_FIREFOX' : 'KV_CHROMIUM'];
if (!executable || executable.endsWith('-NOTFOUND') || !existsSync(executable)) {
  // Firefox is the second browser, where it is installed; Chromium is required.
  console.log(`${browsername} is not installed (${executable}): skipped`);
  process.exit(browsername === 'firefox' ? 77 : 1);
}

// Firefox saves a download of a blob: link without telling Playwright: read it from here.
const downloadsdir = scratchdir('downloads');
const quiet = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
const timeout = 15_000;

let browser;
let site;
before(async () => {
  site = await servesite();
  browser = browsername === 'firefox'
    ? await firefox.launch({ channel: 'moz-firefox', executablePath: executable, downloadsPath: downloadsdir })
    : await chromium.launch({ executablePath: executable, args: quiet });
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

const example = readFileSync(path.join(sourcedir, 'examples', 'example.kvs'));
const corpus = (name) => path.join(sourcedir, 'fuzz', 'corpus', name);

// The song as the page gets it, under the name the user's file has.
function songfile(name, bytes) {
  return { name, mimeType: 'application/octet-stream', buffer: bytes };
}

// The native program's run on the same song under the same name; options such as --faithful.
function nativerun(program, name, bytes, maxdur, options = []) {
  return runnative(program, writesong(scratchdir('song'), name, bytes), maxdur, options);
}

// What px2info prints on the native program's output for the song: the listing, and the report
// with its pictures (the same maxdur as the conversion), as text and as JSON.
function nativeinspection(program, name, bytes, maxdur, options = []) {
  const dir = scratchdir('inspect');
  const converted = runnative(program, writesong(dir, name, bytes), maxdur, options);
  assert.equal(converted.status, 0, `${name} converts with ${program}`);
  const filename = outputfilename(name, program);
  writesong(dir, filename, converted.output);
  const report = ['--source', name, ...(maxdur === undefined ? [] : ['--maxdur', maxdur]), filename];
  return {
    listing: runpx2info(dir, [filename]),
    report: runpx2info(dir, report, true),
    json: runpx2info(dir, ['--json', ...report]),
  };
}

// Whatever the page's Content-Security-Policy refuses is an error in its console.
function reportviolations() {
  document.addEventListener('securitypolicyviolation', (event) => {
    console.error(`Content-Security-Policy violation: ${event.violatedDirective} ${event.blockedURI}`);
  });
}

// close() also checks that the page threw nothing and its console had no error along the way,
// none from its Content-Security-Policy among them.
async function openpage(options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  await context.addInitScript(reportviolations);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.goto(site.url);
  const close = async () => {
    await context.close();
    assert.deepEqual(errors, [], 'errors in the page');
  };
  return { page, close, errors };
}

// Waits until every file shows a result of these settings, and returns what each one shows.
async function results(page, count, program, maxdur, faithful = false) {
  await page.waitForFunction(({ count, program, maxdur, faithful }) => {
    const views = [...document.querySelectorAll('#results article')];
    return views.length === count && views.every((view) => view.dataset.state !== 'converting'
      && view.dataset.program === program && view.dataset.maxdur === maxdur
      && view.dataset.faithful === faithful);
  }, { count, program, maxdur: String(maxdur), faithful: String(faithful) }, { timeout });
  return page.$$eval('#results article', (views) => views.map((view) => {
    const link = view.querySelector('.download');
    const offered = !view.querySelector('.download-row').hidden && link.hasAttribute('href');
    return {
      id: view.id,
      name: view.querySelector('.songname').textContent,
      state: view.dataset.state,
      outcome: view.querySelector('.outcome').textContent,
      explanation: view.querySelector('.explanation').hidden
        ? null : view.querySelector('.explanation').textContent,
      log: view.querySelector('.log').textContent,
      download: offered ? { href: link.href, name: link.getAttribute('download') } : null,
      panels: ['.listing', '.differences'].map((panel) => {
        const element = view.querySelector(panel);
        return { id: element.id, hidden: element.hidden };
      }),
    };
  }));
}

// What clicking the link or button saves, under the name the page gives it. In Firefox a
// download leaves the window without focus for good (document.hasFocus() is false, and nothing
// gives it back), so that keys pressed later go nowhere: a test presses its keys first.
async function saved(page, locator, name) {
  if (browsername !== 'firefox') {
    const [done] = await Promise.all([page.waitForEvent('download', { timeout }), locator.click()]);
    return { name: done.suggestedFilename(), bytes: readFileSync(await done.path()) };
  }
  await locator.click();
  const file = path.join(downloadsdir, name);
  // Saved once it exists and has stopped growing; removed so that the name is free again.
  for (let waited = 0, size = -1; waited < timeout; waited += 100) {
    if (existsSync(file) && statSync(file).size === size) break;
    size = existsSync(file) ? statSync(file).size : -1;
    await sleep(100);
  }
  const bytes = readFileSync(file);
  rmSync(file);
  return { name, bytes };
}

function download(page, view) {
  return saved(page, page.locator(`#${view.id} .download`), view.download.name);
}

// Opens every fold that a card shows, as a person reading them does, and waits until each one
// holds its text, and a report's its chosen song's picture; returns whether each fold was open
// before.
// A fold is open when its button says it is expanded.
const folds = '#results article .fold:not(.log-details)';
const openfolds = `${folds}:has(> .fold-toggle[aria-expanded="true"])`;

async function unfold(page) {
  const before = await page.$$eval(folds, (shown) => shown.map((fold) => {
    const toggle = fold.querySelector('.fold-toggle');
    const wasopen = toggle.getAttribute('aria-expanded') === 'true';
    if (fold.checkVisibility() && !wasopen) toggle.click();
    return wasopen;
  }));
  await page.waitForFunction((openfolds) => [...document.querySelectorAll(openfolds)]
    .every((fold) => fold.querySelector('pre').dataset.filled === 'yes'
      && (!fold.matches('.report-details') || fold.querySelector('.picture').dataset.drawn)),
  openfolds, { timeout });
  return before;
}

function refold(page, before) {
  return page.$$eval(folds, (shown, before) => {
    for (const [index, fold] of shown.entries()) {
      const toggle = fold.querySelector('.fold-toggle');
      if ((toggle.getAttribute('aria-expanded') === 'true') !== before[index]) toggle.click();
    }
  }, before);
}

// Waits until every file's listing and report have arrived, or will not come, and returns what
// each one shows of them, with its folds opened to read them (and folded again after).
async function inspections(page, count, program, maxdur, faithful = false) {
  await results(page, count, program, maxdur, faithful);
  await page.waitForFunction((count) => {
    const views = [...document.querySelectorAll('#results article')];
    return views.length === count && views.every((view) => view.dataset.inspection !== 'pending');
  }, count, { timeout });
  const before = await unfold(page);
  const shown = await page.$$eval('#results article', (views, before) => views.map((view, index) => {
    const shown = (selector) => {
      const element = view.querySelector(selector);
      return element.checkVisibility ? element.checkVisibility() : element.offsetParent !== null;
    };
    const box = view.querySelector('.picture-box');
    const svg = box.querySelector('svg');
    const choice = view.querySelector('.picture-choice');
    return {
      id: view.id,
      inspection: view.dataset.inspection,
      listing: {
        hidden: view.querySelector('.listing').hidden,
        open: before[2 * index],
        summary: view.querySelector('.listing .fold-toggle').textContent,
        note: shown('.listing-note') ? view.querySelector('.listing-note').textContent : null,
        text: view.querySelector('.listing-text').textContent,
      },
      differences: {
        hidden: view.querySelector('.differences').hidden,
        verdict: view.querySelector('.verdict').textContent,
        summary: view.querySelector('.report-details .fold-toggle').textContent,
        open: before[2 * index + 1],
        report: shown('.report-details') ? view.querySelector('.report-text').textContent : null,
        picture: shown('.picture') && svg ? {
          song: Number(box.dataset.song),
          label: box.getAttribute('aria-label'),
          title: svg.querySelector(':scope > title').textContent,
          width: svg.getAttribute('width'),
          shownwidth: svg.getBoundingClientRect().width,
          circles: svg.querySelectorAll('circle').length,
          choice: choice.hidden ? null : [...choice.querySelectorAll('option')].map((option) => option.textContent),
        } : null,
      },
    };
  }), before);
  await refold(page, before);
  return shown;
}

// The chosen song's picture as the page offers it for download, under px2info's name for it:
// FILE.svg for a file of one song, FILE-N.svg for song N of several.
async function picture(page, view, songs = 1) {
  const file = view.listing.summary.replace(/^Listing of /, '');
  const name = songs > 1 ? `${file}-${view.differences.picture.song}.svg` : `${file}.svg`;
  const { bytes } = await saved(page, page.locator(`#${view.id} .part[data-form="svg"]`), name);
  return bytes.toString('utf8');
}

// The one line the page shows for a report, from the fields of px2info --json.
function verdictof(json) {
  const { agree, changecount, cannotplaycount } = JSON.parse(json.out);
  if (agree) return 'Plays like the source song';
  const plural = (n, one) => `${n} ${one}${n === 1 ? '' : 's'}`;
  const parts = [];
  if (changecount > 0) parts.push(`${plural(changecount, 'change')} to make in the song`);
  if (cannotplaycount > 0) parts.push(`${plural(cannotplaycount, 'thing')} the target cannot play`);
  return `Plays differently: ${parts.join('; ')}`;
}

// A picture the page draws is px2info's: its title, size and circles.
function assertpicture(shown, svg) {
  assert.equal(shown.title, /<title>([^<]*)<\/title>/.exec(svg)[1]);
  assert.equal(shown.width, /<svg [^>]*width="(\d+)"/.exec(svg)[1]);
  assert.equal(shown.circles, svg.split('<circle').length - 1);
}

async function assertinspected(page, view, native) {
  assert.equal(view.inspection, 'done');
  assert.equal(view.listing.hidden, false);
  assert.equal(view.listing.text, native.listing.out);
  assert.equal(view.listing.open, false, 'the listing starts folded');
  assert.equal(view.listing.note === null, native.listing.status === 0, 'a word on findings only');
  assert.equal(view.differences.hidden, false);
  assert.equal(view.differences.verdict, verdictof(native.json));
  assert.equal(view.differences.report, native.report.out);
  assert.equal(view.differences.open, false, 'the report starts folded');
  assert.equal(view.differences.picture?.song, 1, 'the first song\'s picture shows');
  assertpicture(view.differences.picture, native.report.svgs[0]);
  const songs = native.report.svgs.length;
  assert.equal(view.differences.picture.choice?.length ?? 1, songs, 'a choice of song when there are several');
  assert.equal(view.differences.summary, `Full report and picture${songs > 1 ? 's' : ''}`);
  assert.equal(await picture(page, view, songs), native.report.svgs[0]);
}

// The settings fold away once files are added: a person opens them to change one.
function opensettings(page) {
  return page.evaluate(() => { document.getElementById('settings-fold').open = true; });
}

// Typed over what the field holds, as a person does (Firefox's fill() of a number field adds to it).
async function typemaxdur(page, text) {
  await opensettings(page);
  await page.getByLabel('Longest note duration').focus();
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(text);
}

function assertconverted(view, native, outputname) {
  assert.equal(native.status, 0, native.log + native.stderr);
  assert.equal(view.state, 'converted', view.outcome);
  assert.equal(view.log, native.log);
  assert.deepEqual(view.download?.name, outputname);
  assert.match(view.download.href, /^blob:/);
}

test('a song converts to the binary file and its log, as kv2px2 writes and prints them', async () => {
  const { page, close } = await openpage();
  await page.setInputFiles('#songs', [songfile('example.kvs', example)]);
  const [view] = await results(page, 1, 'kv2px2', 65);
  const native = nativerun('kv2px2', 'example.kvs', example, undefined);
  assertconverted(view, native, 'example.px2');
  assert.equal(view.name, 'example.kvs');
  const saved = await download(page, view);
  assert.equal(saved.name, 'example.px2');
  assert.ok(saved.bytes.equals(native.output), 'downloaded bytes');
  assert.deepEqual(view.panels.map((panel) => panel.id), ['song-1-listing', 'song-1-differences']);
  await close();
});

test('the listing and the report of a song that plays like its song, and its picture', async () => {
  const { page, close } = await openpage();
  // What the result shows at the moment it says converted: the report is still to come.
  await page.evaluate(() => {
    window.seen = [];
    new MutationObserver(() => {
      for (const view of document.querySelectorAll('#results article[data-state="converted"]')) {
        window.seen.push([view.dataset.inspection, view.querySelector('.differences').hidden]);
      }
    }).observe(document.getElementById('results'), { attributes: true, subtree: true, attributeFilter: ['data-state'] });
  });
  await page.setInputFiles('#songs', [songfile('example.kvs', example)]);
  const [view] = await inspections(page, 1, 'kv2px2', 65);
  const native = nativeinspection('kv2px2', 'example.kvs', example, undefined);
  assert.equal(native.report.status, 0);

  // Both folds open from the keyboard.
  for (const [selector, text] of [['#song-1-listing .fold-toggle', '.listing-text'],
    ['#song-1-differences .fold-toggle', '.report-text']]) {
    await page.focus(selector);
    await page.keyboard.press('Enter');
    assert.ok(await page.isVisible(`#song-1 ${text}`), `${selector} opens`);
    assert.equal(await page.$eval(`#song-1 ${text}`, (pre) => pre.tabIndex), 0, 'it scrolls from the keyboard');
  }

  await assertinspected(page, view, native);
  assert.equal(view.differences.verdict, 'Plays like the source song');
  assert.equal(view.listing.summary, 'Listing of example.px2');
  assert.deepEqual(await page.evaluate(() => window.seen[0]), ['pending', true]);
  await close();
});

test('a song with notes the target cannot play shows where the file differs', async () => {
  const { page, close } = await openpage();
  const rich = readFileSync(corpus('v5-rich'));
  await page.setInputFiles('#songs', [songfile('rich.kvs', rich)]);
  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  const [view] = await inspections(page, 1, 'kv2px2src', 65);
  const native = nativeinspection('kv2px2src', 'rich.kvs', rich, undefined);
  assert.equal(native.report.status, 1);
  assert.match(native.report.out, /an octave-0 note/);
  await assertinspected(page, view, native);
  assert.match(view.differences.verdict, /^Plays differently: \d+ (changes? to make in the song|things? the target cannot play)/);
  assert.match(view.differences.picture.label, /^Piano roll of song 1 of 2 in rich\.kvs and rich\.s, with each difference marked$/);
  await close();
});

test('several files at once each get their own result; a failed one offers no download', async () => {
  const { page, close } = await openpage();
  const truncated = example.subarray(0, 100);
  const songs = [
    ['song.kvs', example],
    ['truncated.kvs', truncated],
    ['v1', readFileSync(corpus('v1'))],
    ['fatal-patterns', readFileSync(corpus('fatal-patterns'))],
  ];
  await page.setInputFiles('#songs', songs.map(([name, bytes]) => songfile(name, bytes)));
  const views = await results(page, songs.length, 'kv2px2', 65);
  assert.deepEqual(views.map((view) => view.name), songs.map(([name]) => name));
  assert.deepEqual(views.map((view) => view.id), ['song-1', 'song-2', 'song-3', 'song-4']);
  for (const [index, [name, bytes]] of songs.entries()) {
    const native = nativerun('kv2px2', name, bytes, undefined);
    assert.equal(views[index].log, native.log, name);
    assert.equal(views[index].state, native.status === 0 ? 'converted' : 'failed', name);
    assert.equal(views[index].download === null, native.status !== 0, name);
  }
  const shown = await inspections(page, songs.length, 'kv2px2', 65);
  assert.deepEqual(shown.map((view) => view.inspection), ['done', 'none', 'done', 'none']);
  for (const view of [shown[1], shown[3]]) {
    assert.deepEqual([view.listing.hidden, view.differences.hidden], [true, true], view.id);
  }
  assert.equal(shown[2].differences.verdict,
    verdictof(nativeinspection('kv2px2', 'v1', songs[2][1], undefined).json));
  assert.equal(views[1].log, 'Input song truncated.kvs is truncated\n');
  assert.equal(views[1].outcome, 'Not converted: Input song truncated.kvs is truncated');
  assert.equal(views[1].download, null);
  // A song over a limit is explained as px2info --source SONG explains it; one that does not
  // load, by its one message.
  const dir = scratchdir('explain');
  writesong(dir, 'fatal-patterns', songs[3][1]);
  const explained = runpx2info(dir, ['--source', 'fatal-patterns']);
  assert.equal(explained.status, 1);
  assert.equal(views[3].explanation, explained.out);
  assert.match(views[3].explanation, /In use past the limit: pattern 127/);
  assert.equal(views[0].explanation, null);
  assert.equal((await download(page, views[2])).name, 'v1.px2');
  assert.equal(await page.textContent('#summary'), '4 files: 2 converted, 2 not converted.');
  await close();
});

test('assembler source and maxdur: the file converts again, as kv2px2src writes it', async () => {
  const { page, close } = await openpage();
  await page.setInputFiles('#songs', [songfile('song.kvs', example)]);
  await results(page, 1, 'kv2px2', 65);

  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  let [view] = await results(page, 1, 'kv2px2src', 65);
  let native = nativerun('kv2px2src', 'song.kvs', example, undefined);
  assertconverted(view, native, 'song.s');
  let saved = await download(page, view);
  assert.equal(saved.name, 'song.s');
  assert.ok(saved.bytes.equals(native.output), 'downloaded assembler source');

  // Above the longest duration: limited, with the program's warning.
  await typemaxdur(page, '100');
  [view] = await results(page, 1, 'kv2px2src', 100);
  native = nativerun('kv2px2src', 'song.kvs', example, '100');
  assert.match(native.log, /^Warning: maxdur limited to 66\n/);
  assertconverted(view, native, 'song.s');
  assert.ok((await download(page, view)).bytes.equals(native.output));
  assert.match(await page.textContent('#maxdur-note'), /limited to 66/);

  await opensettings(page);
  await page.getByLabel('Binary song file').check();
  [view] = await results(page, 1, 'kv2px2', 100);
  native = nativerun('kv2px2', 'song.kvs', example, '100');
  assert.match(native.log, /^Warning: maxdur limited to 65\n/);
  assertconverted(view, native, 'song.px2');

  await typemaxdur(page, '30');
  [view] = await results(page, 1, 'kv2px2', 30);
  native = nativerun('kv2px2', 'song.kvs', example, '30');
  assertconverted(view, native, 'song.px2');
  assert.ok((await download(page, view)).bytes.equals(native.output));
  // The report is of the same maxdur as the conversion.
  const [shown] = await inspections(page, 1, 'kv2px2', 30);
  const inspected = nativeinspection('kv2px2', 'song.kvs', example, '30');
  assert.match(inspected.report.out, /with maxdur 30 /);
  await assertinspected(page, shown, inspected);
  await close();
});

// Generated songs whose default files lose timing that their faithful ones keep: one that plays
// its patterns in several ways (empty ones, ones without an end marker, key states), and one of
// three songs that meet their patterns at several tempos.
const structure = generatedsong('structure-v2-2');
const tempo = generatedsong('tempo-v5-1');

test('faithful timing: the file and the log are what --faithful writes and prints, and it plays closer to the song', async () => {
  const { page, close } = await openpage();
  await page.setInputFiles('#songs', [songfile('structure.kvs', structure)]);
  await results(page, 1, 'kv2px2', 65);
  await opensettings(page);
  await page.getByLabel('Faithful timing').check();
  for (const [program, label] of [['kv2px2', 'Binary song file'], ['kv2px2src', 'Assembler source']]) {
    await page.getByLabel(label).check();
    const [view] = await results(page, 1, program, 65, true);
    const native = nativerun(program, 'structure.kvs', structure, undefined, ['--faithful']);
    const name = outputfilename('structure.kvs', program);
    assertconverted(view, native, name);
    assert.ok(!native.output.equals(nativerun(program, 'structure.kvs', structure, undefined).output),
      'the faithful file is not the default one');
    const file = await download(page, view);
    assert.equal(file.name, name);
    assert.ok(file.bytes.equals(native.output), `downloaded ${name}`);

    // Its report, as for any file: px2info tells the faithful file by itself.
    const [shown] = await inspections(page, 1, program, 65, true);
    const inspected = nativeinspection(program, 'structure.kvs', structure, undefined, ['--faithful']);
    assert.match(inspected.report.out, /is the faithful conversion of structure\.kvs/);
    await assertinspected(page, shown, inspected);
    const [bydefault, faithful] = [nativeinspection(program, 'structure.kvs', structure, undefined), inspected]
      .map(({ json }) => JSON.parse(json.out));
    assert.equal(bydefault.agree, false, 'the default file plays differently');
    assert.ok(faithful.agree || faithful.playfindingcount < bydefault.playfindingcount,
      `${faithful.playfindingcount} findings against ${bydefault.playfindingcount} by default`);
    assert.equal(shown.differences.verdict, verdictof(inspected.json));
  }
  // Off again: the default file, and its verdict.
  await opensettings(page);
  await page.getByLabel('Faithful timing').uncheck();
  const [view] = await inspections(page, 1, 'kv2px2src', 65);
  assert.equal(view.differences.verdict,
    verdictof(nativeinspection('kv2px2src', 'structure.kvs', structure, undefined).json));
  await close();
});

test('each song has its picture: chosen, shown at full size with its findings\' words on hover, downloaded', async () => {
  const { page, close } = await openpage();
  await page.setInputFiles('#songs', [songfile('tempo.kvs', tempo)]);
  const [view] = await inspections(page, 1, 'kv2px2', 65);
  const native = nativeinspection('kv2px2', 'tempo.kvs', tempo, undefined);
  const { songs } = JSON.parse(native.json.out);
  assert.equal(native.report.svgs.length, songs.length);
  assert.ok(songs.length > 1);
  // The choice names each song with what its report found.
  assert.deepEqual(view.differences.picture.choice, songs.map(({ playfindingcount: count }, index) =>
    `song ${index + 1}: ${count === 0 ? 'plays alike' : `${count} finding${count === 1 ? '' : 's'}`}`));

  await page.click('#song-1-differences .fold-toggle');
  for (const song of [songs.length, 2]) {
    await page.locator('#song-1 .picture-song').selectOption(String(song));
    await page.waitForSelector(`#song-1 .picture[data-drawn="${song}"]`, { timeout });
    const svg = native.report.svgs[song - 1];
    const [shown] = await inspections(page, 1, 'kv2px2', 65);
    assert.equal(shown.differences.picture.song, song);
    assertpicture(shown.differences.picture, svg);
    assert.equal(shown.differences.picture.shownwidth, Number(shown.differences.picture.width), 'at full size');
    assert.ok(await page.$eval('#song-1 .picture-box', (box) => box.scrollWidth > box.clientWidth),
      'wider than its box, which scrolls');
    assert.equal(await page.textContent('#song-1 .part[data-form="svg"]'), `picture of song ${song} (SVG)`);
    assert.equal(await picture(page, shown, songs.length), svg, `tempo.px2-${song}.svg`);

    // The last finding is drawn above every other: the pointer on it is on its words.
    await page.locator('#song-1 .picture-box .marks circle').last().hover();
    const words = await page.evaluate(() => document.querySelector('#song-1 .picture-box circle:hover')
      ?.querySelector('title').textContent);
    assert.equal(words, [...svg.matchAll(/<title>([^<]*)<\/title><\/circle>/g)].at(-1)[1]
      .replaceAll('&amp;', '&').replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"').replaceAll('&#39;', "'"));
  }
  await close();
});

// The xml text of a picture's words as a browser reads them.
const unescaped = (text) => text.replaceAll('&lt;', '<').replaceAll('&gt;', '>').replaceAll('&quot;', '"')
  .replaceAll('&#39;', "'").replaceAll('&amp;', '&');

// Presses Tab until the focus is on what matches selector (within a bound), as a person without
// a mouse gets there.
async function tabto(page, selector) {
  for (let presses = 0; presses < 300; ++presses) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((selector) => document.activeElement?.matches(selector), selector)) return;
  }
  assert.fail(`Tab never reaches ${selector}`);
}

// Without a mouse: the song's changes are listed beside its picture; Enter on one marks every
// place of it, as px2info's JSON groups its findings and its picture numbers its circles, and
// brings the first into view; Space takes the marks away; each circle takes the focus, named by
// its finding's words.
test('a change and its marks in the picture, from the keyboard alone', async () => {
  const { page, close } = await openpage();
  await page.setInputFiles('#songs', [songfile('tempo.kvs', tempo)]);
  await inspections(page, 1, 'kv2px2', 65);
  const native = nativeinspection('kv2px2', 'tempo.kvs', tempo, undefined);
  const json = JSON.parse(native.json.out);
  const svg = native.report.svgs[0];
  const circles = [...svg.matchAll(/<circle cx="([\d.]+)"[^>]* data-findings="([^"]*)" tabindex="0" role="img"><title>([^<]*)<\/title>/g)]
    .map(([, cx, findings, title]) => ({
      cx: Number(cx),
      findings: findings.split(' ').flatMap((part) => {
        const [first, last] = part.split('-').map(Number);
        return Array.from({ length: (last ?? first) - first + 1 }, (_, k) => first + k);
      }),
      title: unescaped(title),
    }));
  const songone = json.changes.filter((change) => change.findings.some(({ song }) => song === 1));
  const placesof = (change) => circles.map((circle, index) => ({ ...circle, index })).filter((circle) =>
    change.findings.some(({ song, finding }) => song === 1 && circle.findings.includes(finding)));
  // The change whose first place is furthest along: out of view until chosen.
  const far = songone.reduce((best, change) => (placesof(change)[0].cx > placesof(best)[0].cx ? change : best));

  await page.focus('#song-1-differences .fold-toggle');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#song-1 .picture[data-drawn="1"]', { timeout });
  const words = (change) => (change.kind === 'faithful' ? /^Or convert with --faithful: /
    : `${change.kind === 'edit' ? 'Change' : 'Cannot play'} ${change.number}: ${change.text.charAt(0).toUpperCase()}${change.text.slice(1)}`);
  const listed = await page.locator('#song-1 .change').allTextContents();
  assert.equal(listed.length, songone.length, 'the changes of song 1, each once');
  for (const [index, change] of songone.entries()) {
    if (change.kind === 'faithful') assert.match(listed[index], words(change));
    else assert.equal(listed[index], words(change));
  }
  const box = page.locator('#song-1 .picture-box');
  const boxwidth = await box.evaluate((element) => element.clientWidth);
  assert.ok(placesof(far)[0].cx > boxwidth, 'its first place starts out of view');

  const marked = () => page.$$eval('#song-1 .picture-box circle[data-findings]', (shown) =>
    shown.flatMap((circle, index) => (circle.classList.contains('chosen') ? [index] : [])));
  const button = `#song-1 .change[data-kind="${far.kind}"][data-number="${far.number}"]`;
  await tabto(page, button);
  await page.keyboard.press('Enter');
  assert.deepEqual(await marked(), placesof(far).map(({ index }) => index));
  assert.equal(await page.getAttribute(button, 'aria-pressed'), 'true');
  // Its centre in the box and on the screen (a browser may count the stroke into its edges).
  const inview = await page.evaluate((index) => {
    const circle = document.querySelectorAll('#song-1 .picture-box circle[data-findings]')[index].getBoundingClientRect();
    const within = document.querySelector('#song-1 .picture-box').getBoundingClientRect();
    const x = (circle.left + circle.right) / 2;
    const y = (circle.top + circle.bottom) / 2;
    return x >= within.left && x <= within.right && y >= Math.max(0, within.top)
      && y <= Math.min(window.innerHeight, within.bottom);
  }, placesof(far)[0].index);
  assert.ok(inview, 'the first place is scrolled into view');
  assert.match(await page.textContent('#song-1 .change-note'), /^Change \d+: \d+ places? marked$/);

  // Space on the first change marks its places in place of the other's, and again takes them away.
  const first = `#song-1 .change[data-kind="${songone[0].kind}"][data-number="${songone[0].number}"]`;
  await page.keyboard.press('Shift+Tab');
  while (!(await page.evaluate((first) => document.activeElement.matches(first), first))) {
    await page.keyboard.press('Shift+Tab');
  }
  await page.keyboard.press('Space');
  assert.deepEqual(await marked(), placesof(songone[0]).map(({ index }) => index));
  assert.equal(await page.getAttribute(button, 'aria-pressed'), 'false');
  await page.keyboard.press('Space');
  assert.deepEqual(await marked(), []);

  // On to the picture: its first circle, named by the words of its finding, px2info's finding 1.
  await tabto(page, '#song-1 .picture-box circle');
  const focused = page.locator('#song-1 .picture-box circle:focus');
  assert.equal(await focused.getAttribute('data-findings'), '1');
  const [finding] = json.songs[0].playfindings;
  const said = `frame ${finding.firstframe}, channel ${finding.channel}: ${finding.text}`;
  assert.ok(said === circles[0].title || (circles[0].title.endsWith('...') && said.startsWith(circles[0].title.slice(0, -3))),
    `${circles[0].title} names ${said}`);
  // The name a screen reader is given, as the accessibility tree computes it.
  const named = page.locator('#song-1 .picture-box').getByRole('img', { name: circles[0].title, exact: true });
  assert.equal(await named.count(), 1);
  assert.ok(await named.evaluate((circle) => circle === document.activeElement), 'the focused circle has that name');
  await close();
});

test('a chosen file that can no longer be read fails as a missing file does', async () => {
  const { page, close } = await openpage();
  const file = writesong(scratchdir('chosen'), 'gone.kvs', example);
  await page.setInputFiles('#songs', file);
  let [view] = await results(page, 1, 'kv2px2', 65);
  assert.equal(view.state, 'converted');
  rmSync(file);
  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  [view] = await results(page, 1, 'kv2px2src', 65);
  const native = runnative('kv2px2src', file, undefined);
  assert.equal(native.log, 'Could not open input song gone.kvs\n');
  assert.deepEqual([view.log, view.state, view.download], [native.log, 'failed', null]);
  await close();
});

test('the drop zone is a button that opens the file picker, and takes dropped files', async () => {
  const { page, close } = await openpage();
  // Playwright has the browser hand file choosers over only once something waits for one, and
  // turns that on without waiting for the browser's answer: a key pressed right after could
  // open the chooser before it is taken over, and the browser then closes it unseen. Waiting
  // from here, the round trips of the focus steps below come after the change, and the browser
  // has made it by the time the key is pressed.
  const chooser = page.waitForEvent('filechooser', { timeout });
  await page.keyboard.press('Tab');
  let focused = await page.evaluate(() => document.activeElement.id || document.activeElement.name);
  for (let presses = 0; focused !== 'dropzone' && presses < 10; ++presses) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement.id || document.activeElement.name);
  }
  assert.equal(focused, 'dropzone');
  const outline = await page.$eval('#dropzone', (zone) => getComputedStyle(zone).outlineStyle);
  assert.notEqual(outline, 'none', 'the focused drop zone shows it');
  await page.keyboard.press('Enter');
  const picker = await chooser;
  assert.ok(picker.isMultiple());
  await picker.setFiles([songfile('picked.kvs', example)]);
  const [view] = await results(page, 1, 'kv2px2', 65);
  assert.equal(view.name, 'picked.kvs');
  assert.equal(view.state, 'converted');

  await page.evaluate((bytes) => {
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(bytes)], 'dropped.kvs'));
    document.getElementById('dropzone')
      .dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
  }, [...example.subarray(0, 100)]);
  // The dropped file joins the picked one.
  const views = await results(page, 2, 'kv2px2', 65);
  assert.deepEqual(views.map((shown) => shown.name), ['picked.kvs', 'dropped.kvs']);
  assert.equal(views[1].log, 'Input song dropped.kvs is truncated\n');
  await close();
});

test('on a phone screen the page needs no sideways scrolling', async () => {
  const { page, close } = await openpage({ viewport: { width: 360, height: 740 } });
  const long = 'a-song-file-with-a-very-long-name-that-a-phone-must-wrap-somewhere.kvs';
  await page.setInputFiles('#songs', [songfile(long, example), songfile('cut.kvs', example.subarray(0, 9))]);
  const [view] = await inspections(page, 2, 'kv2px2', 65);
  assert.ok(view.differences.picture, 'the picture shows');
  const toggles = await page.locator(`${folds} > .fold-toggle:visible`).all();
  assert.equal(toggles.length, 2, 'the listing and the report of the converted file');
  for (const toggle of toggles) await toggle.click();
  assert.equal(await page.locator(`${openfolds}:visible`).count(), 2);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `the page is ${width} px wide`);
  // The picture keeps its size, never squeezed to the width, and like the listing scrolls in its
  // own box.
  const box = (selector) => page.$eval(selector, (element) => element.getBoundingClientRect().toJSON());
  const [picturebox, article, listing] = await Promise.all(['#song-1 .picture-box', '#song-1', '#song-1 .listing-text'].map(box));
  assert.equal(view.differences.picture.shownwidth, Number(view.differences.picture.width), 'the picture at full size');
  assert.ok(picturebox.width > 0 && picturebox.right <= article.right, `the picture's box is ${picturebox.width} px wide`);
  assert.ok(listing.right <= article.right);
  for (const selector of ['#song-1 .listing-text', '#song-1 .picture-box']) {
    assert.ok(await page.$eval(selector, (element) => element.scrollWidth > element.clientWidth),
      `${selector} is wider than its box`);
  }
  await close();
});

test('at 360 px nothing is wider than the screen, and a report\'s long lines wrap in their box', async () => {
  const { page, close } = await openpage({ viewport: { width: 360, height: 740 } });
  await page.setInputFiles('#songs', [songfile('rich.kvs', readFileSync(corpus('v5-rich')))]);
  const [view] = await inspections(page, 1, 'kv2px2', 65);
  assert.match(view.differences.verdict, /^Plays differently/);
  await page.click('#song-1-differences .fold-toggle');
  await page.click('#song-1-listing .fold-toggle');
  const wide = await page.evaluate(() => {
    // What a box that scrolls holds may reach past the screen, the box itself may not.
    const inbox = (element) => {
      for (let box = element.parentElement; box; box = box.parentElement) {
        if (getComputedStyle(box).overflowX !== 'visible') return true;
      }
      return false;
    };
    return [...document.querySelectorAll('body *')]
      .filter((element) => element.checkVisibility() && !inbox(element)
        && element.getBoundingClientRect().right > innerWidth + 0.5)
      .map((element) => `${element.tagName}.${element.getAttribute('class')}: ${element.getBoundingClientRect().right} px`);
  });
  assert.deepEqual(wide, []);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 360);
  const report = await page.$eval('#song-1 .report-text', (pre) => [pre.scrollWidth, pre.clientWidth]);
  assert.ok(report[0] <= report[1], `the report's lines are ${report[0]} px wide in a ${report[1]} px box`);
  // The channel tables keep their columns: a line each for the heading and the three channels,
  // scrolling sideways in their own box.
  const tables = await page.$$eval('#song-1 .report-table', (spans) => spans.map((span) => {
    const range = document.createRange();
    range.selectNodeContents(span);
    const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
    return [span.textContent.split('\n').length, lines.size, getComputedStyle(span).overflowX];
  }));
  assert.ok(tables.length > 0, 'the report has its channel tables');
  for (const table of tables) assert.deepEqual(table, [4, 4, 'auto']);

  // Every change and finding, as --all shows them.
  await page.getByLabel(/Show every change/).check();
  await page.waitForFunction(() => document.querySelector('#song-1 .report-text').dataset.filled === 'yes'
    && document.querySelector('#song-1 .picture').dataset.drawn, undefined, { timeout });
  const dir = scratchdir('all');
  const rich = readFileSync(corpus('v5-rich'));
  writesong(dir, 'rich.kvs', rich);
  writesong(dir, 'rich.px2', nativerun('kv2px2', 'rich.kvs', rich, undefined).output);
  assert.equal(await page.textContent('#song-1 .report-text'),
    runpx2info(dir, ['--all', '--source', 'rich.kvs', 'rich.px2']).out);
  await close();
});

test('the settings are kept across a reload, until they are put back to the defaults', async () => {
  const { page, close } = await openpage();
  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  await opensettings(page);
  await page.getByLabel('Faithful timing').check();
  await typemaxdur(page, '80');
  await opensettings(page);
  await page.getByLabel('Assembler source').focus(); // leaving the field, as a person does
  await page.reload();
  assert.ok(await page.getByLabel('Assembler source').isChecked());
  assert.ok(await page.getByLabel('Faithful timing').isChecked());
  assert.equal(await page.getByLabel('Longest note duration').inputValue(), '80');
  await page.setInputFiles('#songs', [songfile('song.kvs', structure)]);
  let [view] = await results(page, 1, 'kv2px2src', 80, true);
  assertconverted(view, nativerun('kv2px2src', 'song.kvs', structure, '80', ['--faithful']), 'song.s');

  await opensettings(page);
  await page.getByRole('button', { name: 'Back to the defaults' }).click();
  [view] = await results(page, 1, 'kv2px2', 65);
  assertconverted(view, nativerun('kv2px2', 'song.kvs', structure, undefined), 'song.px2');
  await page.reload();
  assert.ok(await page.getByLabel('Binary song file').isChecked());
  assert.ok(!await page.getByLabel('Faithful timing').isChecked());
  assert.equal(await page.getByLabel('Longest note duration').inputValue(), '65');
  await close();
});

test('a page whose storage is refused keeps nothing and works all the same', async () => {
  const { page, close } = await openpage();
  await page.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('refused', 'SecurityError'); } });
  });
  await page.reload();
  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  await page.setInputFiles('#songs', [songfile('song.kvs', example)]);
  await results(page, 1, 'kv2px2src', 65);
  await page.reload();
  assert.ok(await page.getByLabel('Binary song file').isChecked());
  await close();
});

test('drops add up: a file dropped again takes its own card, a card is removed, all are cleared', async () => {
  const { page, close } = await openpage();
  await page.evaluate(() => {
    window.summaries = [];
    new MutationObserver(() => window.summaries.push(document.getElementById('summary').textContent))
      .observe(document.getElementById('summary'), { childList: true, characterData: true, subtree: true });
  });
  const v1 = readFileSync(corpus('v1'));
  await page.setInputFiles('#songs', [songfile('a.kvs', example), songfile('b.kvs', v1), songfile('c.kvs', example)]);
  await results(page, 3, 'kv2px2', 65);
  const summaries = await page.evaluate(() => window.summaries);
  assert.equal(summaries[0], 'Converting 3 files… 0 of 3 done');
  assert.equal(summaries.at(-1), '3 files: 3 converted.');
  assert.ok(await page.locator('#progress').isHidden(), 'no progress bar once done');

  // a.kvs again, now cut short, and a new file: a.kvs keeps its card and its place.
  await page.setInputFiles('#songs', [songfile('a.kvs', example.subarray(0, 100)), songfile('d.kvs', v1)]);
  let views = await results(page, 4, 'kv2px2', 65);
  assert.deepEqual(views.map((view) => [view.id, view.name, view.state]), [
    ['song-1', 'a.kvs', 'failed'], ['song-2', 'b.kvs', 'converted'], ['song-3', 'c.kvs', 'converted'],
    ['song-4', 'd.kvs', 'converted']]);
  assert.equal(views[0].log, 'Input song a.kvs is truncated\n');

  await page.getByRole('button', { name: 'Remove b.kvs' }).click();
  views = await results(page, 3, 'kv2px2', 65);
  assert.deepEqual(views.map((view) => view.name), ['a.kvs', 'c.kvs', 'd.kvs']);
  assert.equal(await page.textContent('#summary'), '3 files: 2 converted, 1 not converted.');

  await page.getByRole('button', { name: 'Clear all' }).click();
  assert.equal(await page.locator('#results article').count(), 0);
  assert.equal(await page.textContent('#summary'), '');
  assert.ok(await page.getByRole('button', { name: 'Clear all' }).isHidden());
  await page.setInputFiles('#songs', [songfile('e.kvs', example)]);
  [views] = [await results(page, 1, 'kv2px2', 65)];
  assert.equal(views[0].name, 'e.kvs');
  await close();
});

test('download all: one zip of every output, named after the songs', async () => {
  const { page, close } = await openpage();
  const rich = readFileSync(corpus('v5-rich'));
  // "song" and "song.kvs" would both give song.s: the second one is numbered.
  const songs = [['song.kvs', example], ['cut.kvs', example.subarray(0, 9)], ['rich.kvs', rich], ['song', rich]];
  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  await page.setInputFiles('#songs', songs.map(([name, bytes]) => songfile(name, bytes)));
  await results(page, songs.length, 'kv2px2src', 65);
  const { name, bytes } = await saved(page, page.getByRole('button', { name: 'Download all' }), 'kv2px2src-outputs.zip');
  assert.equal(name, 'kv2px2src-outputs.zip');
  const files = unzip(bytes);
  assert.deepEqual(files.map(([file]) => file), ['song.s', 'rich.s', 'song (2).s']);
  for (const [index, [songname, song]] of [songs[0], songs[2], songs[3]].entries()) {
    assert.ok(files[index][1].equals(nativerun('kv2px2src', songname, song, undefined).output), files[index][0]);
  }
  await close();
});

// Keyboard users keep their place: Remove moves the focus to the next card's Remove (the last
// card's, then choosing songs), and "Download all" keeps it. Single downloads take the
// archive's names, and maxdur is read as the programs read their argument. Keys first: in
// Firefox a download leaves the window without focus for good.
test('focus after Remove and Download all; single downloads named as in the zip; maxdur as the programs read it', async () => {
  const { page, close } = await openpage();
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label')
    ?? document.activeElement?.id);
  await page.setInputFiles('#songs', [songfile('solo.kvs', example)]);
  await results(page, 1, 'kv2px2', 65);
  await page.getByRole('button', { name: 'Remove solo.kvs' }).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#results article').length === 0);
  assert.equal(await focused(), 'dropzone');

  const songs = [['tune.kvs', example], ['x.kvs', example], ['tune.sng', example], ['other.kvs', example]];
  await page.setInputFiles('#songs', songs.map(([name, bytes]) => songfile(name, bytes)));
  let views = await results(page, 4, 'kv2px2', 65);
  assert.deepEqual(views.map((view) => view.download?.name),
    ['tune.px2', 'x.px2', 'tune (2).px2', 'other.px2']);
  // "1e3" is 1 to the programs, which read the digits up to the first other character.
  await typemaxdur(page, '1e3');
  views = await results(page, 4, 'kv2px2', 1);
  assert.equal(views[0].log, nativerun('kv2px2', 'tune.kvs', example, '1e3').log);

  await page.getByRole('button', { name: 'Remove x.kvs' }).focus();
  await page.keyboard.press('Enter');
  await results(page, 3, 'kv2px2', 1);
  assert.equal(await focused(), 'Remove tune.sng');
  await page.getByRole('button', { name: 'Remove other.kvs' }).focus();
  await page.keyboard.press('Enter');
  views = await results(page, 2, 'kv2px2', 1);
  assert.equal(await focused(), 'Remove tune.sng');

  assert.equal((await download(page, views[1])).name, 'tune (2).px2');
  await page.getByRole('button', { name: 'Download all' }).focus();
  await saved(page, page.getByRole('button', { name: 'Download all' }), 'kv2px2-outputs.zip');
  await page.waitForFunction(() => !document.getElementById('download-all').hasAttribute('aria-busy'));
  assert.equal(await focused(), 'download-all');
  await close();
});

test('each card offers its listing and report as text and JSON, and its picture as SVG', async () => {
  const { page, close } = await openpage();
  const rich = readFileSync(corpus('v5-rich'));
  await page.setInputFiles('#songs', [songfile('rich.kvs', rich)]);
  await inspections(page, 1, 'kv2px2', 65);
  const dir = scratchdir('parts');
  writesong(dir, 'rich.kvs', rich);
  writesong(dir, 'rich.px2', nativerun('kv2px2', 'rich.kvs', rich, undefined).output);
  const report = ['--source', 'rich.kvs', 'rich.px2'];
  const expected = [
    ['listing', 'text', 'rich.px2.listing.txt', runpx2info(dir, ['rich.px2']).out],
    ['listing', 'json', 'rich.px2.listing.json', runpx2info(dir, ['--json', 'rich.px2']).out],
    ['report', 'text', 'rich.px2.report.txt', runpx2info(dir, report).out],
    ['report', 'json', 'rich.px2.report.json', runpx2info(dir, ['--json', ...report]).out],
    ['report', 'svg', 'rich.px2-1.svg', runpx2info(dir, report, true).svgs[0]],
  ];
  for (const [part, form, name, text] of expected) {
    const button = page.locator(`#song-1 .part[data-part="${part}"][data-form="${form}"]`);
    const file = await saved(page, button, name);
    assert.equal(file.name, name);
    assert.equal(file.bytes.toString('utf8'), text, name);
  }
  JSON.parse(expected[3][3]); // the report's JSON is one document
  await close();
});

// After a drop the batch's summary and the first card's name, outcome and verdict are on the
// first screen, on a laptop and on a phone.
test('after a drop, the summary and the first results are on the first screen', async () => {
  for (const [width, height] of [[1280, 800], [360, 740]]) {
    const { page, close } = await openpage();
    await page.setViewportSize({ width, height });
    await page.setInputFiles('#songs', [1, 2, 3].map((n) => songfile(`song${n}.kvs`, example)));
    await inspections(page, 3, 'kv2px2', 65);
    await page.evaluate(() => window.scrollTo(0, 0));
    const bottom = (selector) => page.$eval(selector, (element) => element.getBoundingClientRect().bottom);
    for (const selector of ['#summary', '#song-1 .songname', '#song-1 .outcome', '#song-1 .verdict']) {
      assert.ok(await bottom(selector) <= height, `${selector} on the first screen at ${width}x${height}: ${await bottom(selector)}`);
    }
    await close();
  }
});

// The first screen after a drop of 100 songs, at both sizes, as pictures for the README (made
// when KV_SCREENSHOTS_DIR names where: node browser.test.mjs chromium with it set).
test('screenshots of the first screen after 100 songs (made when asked for)', { skip: !process.env.KV_SCREENSHOTS_DIR }, async () => {
  const made = songfiles();
  const songs = Array.from({ length: 100 }, (_, index) => {
    const file = made[index % made.length];
    return [`${String(index + 1).padStart(3, '0')}-${path.basename(file)}`, readFileSync(file)];
  });
  for (const [width, height] of [[1280, 800], [360, 740]]) {
    const { page, close } = await openpage({ viewport: { width, height } });
    await page.setInputFiles('#songs', songs.map(([name, bytes]) => songfile(name, bytes)));
    await inspectedall(page, songs.length);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(process.env.KV_SCREENSHOTS_DIR, `page-${width}x${height}.png`) });
    await close();
  }
});

// axe-core, pinned in the lock file, finds nothing on a page with results, its folds open, in
// light and in dark. It is run through the test's own channel, which the page's policy does not
// govern, so that the page's policy stays as strict as it is.
test('no accessibility violation on a page with results, in light and dark', async () => {
  const axe = readFileSync(path.join(sourcedir, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
  for (const colorScheme of ['light', 'dark']) {
    const { page, close } = await openpage();
    await page.emulateMedia({ colorScheme });
    await page.setInputFiles('#songs', [songfile('song.kvs', example), songfile('v1', readFileSync(corpus('v1'))),
      songfile('fatal-patterns', readFileSync(corpus('fatal-patterns')))]);
    await inspections(page, 3, 'kv2px2', 65);
    await unfold(page);
    // Cards out of view are not rendered (content-visibility), and their colours then cannot
    // be read: every card is drawn for the check.
    await page.evaluate(() => {
      for (const card of document.querySelectorAll('#results article')) card.style.contentVisibility = 'visible';
    });
    await page.evaluate(axe);
    const violations = await page.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ['violations'] });
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    });
    assert.deepEqual(violations, [], colorScheme);
    await close();
  }
});

// The list's groups: what plays like its song (px2info --json says they agree), what plays
// differently, what did not convert, and a converted file checked without its song. Each
// count filters the list; the list sorts by result or by name.
test('the groups of the list are counted, filter it, and sort it', async () => {
  const { page, close } = await openpage();
  const v1 = readFileSync(corpus('v1'));
  const lone = nativerun('kv2px2', 'example.kvs', example, undefined).output;
  await page.setInputFiles('#songs', [songfile('lone.px2', lone),
    songfile('fatal-patterns', readFileSync(corpus('fatal-patterns'))), songfile('v1', v1),
    songfile('song.kvs', example)]);
  await inspections(page, 4, 'kv2px2', 65);
  assert.equal(JSON.parse(nativeinspection('kv2px2', 'song.kvs', example, undefined).json.out).agree, true);
  assert.equal(JSON.parse(nativeinspection('kv2px2', 'v1', v1, undefined).json.out).agree, false);
  const filters = page.locator('.filters button');
  assert.deepEqual(await filters.allTextContents(),
    ['1 play alike', '1 play differently', '1 not converted', '1 checked alone']);
  const visible = () => page.$$eval('#results article', (views) =>
    views.filter((view) => !view.hidden).map((view) => view.querySelector('.songname').textContent));
  await page.getByRole('button', { name: '1 play differently' }).click();
  assert.deepEqual(await visible(), ['v1']);
  assert.equal(await page.getByRole('button', { name: '1 play differently' }).getAttribute('aria-pressed'), 'true');
  await page.getByRole('button', { name: '1 not converted' }).click();
  assert.deepEqual(await visible(), ['fatal-patterns']);
  await page.getByRole('button', { name: '1 not converted' }).click();
  const added = ['lone.px2', 'fatal-patterns', 'v1', 'song.kvs'];
  assert.deepEqual(await visible(), added);
  await page.getByLabel('Sort by').selectOption('name');
  assert.deepEqual(await visible(), ['fatal-patterns', 'lone.px2', 'song.kvs', 'v1']);
  await page.getByLabel('Sort by').selectOption('group');
  assert.deepEqual(await visible(), ['song.kvs', 'v1', 'fatal-patterns', 'lone.px2']);
  await page.getByLabel('Sort by').selectOption('added');
  assert.deepEqual(await visible(), added);
  await close();
});

test('a converted file is told by its content, listed and checked, and compared with its song', async () => {
  const { page, close } = await openpage();
  const binary = nativerun('kv2px2', 'example.kvs', example, undefined).output;
  const source = nativerun('kv2px2src', 'example.kvs', example, '30').output;
  const damaged = Buffer.from(source.toString('latin1').replace('dc.b', 'dc.q'), 'latin1');
  // mystery.bin has no song in the list; example.s has, dropped with it.
  await page.setInputFiles('#songs', [songfile('mystery.bin', binary), songfile('example.s', source),
    songfile('example.kvs', example), songfile('damaged.s', damaged)]);
  const views = await inspections(page, 4, 'kv2px2', 65);
  const shown = await results(page, 4, 'kv2px2', 65);
  assert.deepEqual(shown.map((view) => view.state), ['checked', 'checked', 'converted', 'checked']);

  const dir = scratchdir('converted');
  writesong(dir, 'example.kvs', example);
  for (const [name, bytes] of [['mystery.bin', binary], ['example.s', source], ['damaged.s', damaged]]) {
    writesong(dir, name, bytes);
  }
  const listing = (name) => runpx2info(dir, [name]);
  assert.equal(shown[0].outcome, 'A binary song file, as kv2px2 writes it; drop its song with it to compare them');
  assert.equal(views[0].listing.text, listing('mystery.bin').out);
  assert.equal(views[0].listing.summary, 'Listing of mystery.bin');
  assert.equal(views[0].differences.hidden, true, 'nothing to compare with');
  assert.equal(shown[0].download, null, 'a file of the user\'s own is offered no download');

  // Made with maxdur 30, compared at the page's 65: the report says which maxdur makes it.
  const compared = runpx2info(dir, ['--source', 'example.kvs', 'example.s'], true);
  assert.equal(shown[1].outcome, 'Assembler source, as kv2px2src writes it; compared with example.kvs');
  assert.equal(views[1].listing.text, listing('example.s').out);
  assert.equal(views[1].differences.report, compared.out);
  assert.equal(views[1].differences.verdict,
    verdictof(runpx2info(dir, ['--json', '--source', 'example.kvs', 'example.s'])));
  assertpicture(views[1].differences.picture, compared.svgs[0]);
  assert.equal(await picture(page, views[1], compared.svgs.length), compared.svgs[0]);

  const findings = listing('damaged.s');
  assert.equal(views[3].listing.note, findings.status === 1
    ? 'The validator has findings in damaged.s; they end the listing.' : findings.err.trim());
  assert.equal(shown[3].log, '');
  await close();
});

test('a converted file dropped before its song is compared once the song comes', async () => {
  const { page, close } = await openpage();
  const binary = nativerun('kv2px2', 'example.kvs', example, undefined).output;
  await page.setInputFiles('#songs', [songfile('example.px2', binary)]);
  let [view] = await results(page, 1, 'kv2px2', 65);
  assert.match(view.outcome, /drop its song with it/);
  await page.setInputFiles('#songs', [songfile('example.kvs', example)]);
  await page.waitForFunction(() => document.querySelector('#song-1 .outcome').textContent.endsWith('compared with example.kvs'),
    undefined, { timeout });
  [view] = await inspections(page, 2, 'kv2px2', 65);
  assert.equal(view.differences.verdict, 'Plays like the source song');
  // Without the song, it is only listed again.
  await page.getByRole('button', { name: 'Remove example.kvs' }).click();
  await page.waitForFunction(() => document.querySelector('#song-1 .outcome').textContent.endsWith('to compare them'),
    undefined, { timeout });
  [view] = await inspections(page, 1, 'kv2px2', 65);
  assert.equal(view.differences.hidden, true);
  await close();
});

test('the Content-Security-Policy refuses what the page does not need, and reports it', async () => {
  const { page, close, errors } = await openpage();
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
  for (const directive of ["default-src 'none'", "script-src 'self' 'wasm-unsafe-eval'", "object-src 'none'", "base-uri 'none'"]) {
    assert.ok(policy.includes(directive), directive);
  }
  // An inline script and a picture from elsewhere are refused, and each one is an error.
  await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.ran = true';
    document.body.append(script);
    const image = new Image();
    image.src = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
    document.body.append(image);
  });
  await page.waitForFunction(() => true);
  assert.equal(await page.evaluate(() => window.ran), undefined);
  await expectviolations(page, errors, ['script-src', 'img-src']);
  errors.length = 0;
  await close();
});

// Waits until the page has reported a violation of each directive.
async function expectviolations(page, errors, directives) {
  for (let tries = 0; !directives.every((directive) => errors.some((error) => error.includes(directive))); ++tries) {
    assert.ok(tries < 100, `violations reported: ${errors.join('; ')}`);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
  }
}

test('the page installs as an app: its manifest and icons are served and kept offline', async () => {
  const { page, close } = await openpage();
  const href = await page.$eval('link[rel="manifest"]', (link) => link.href);
  const manifest = await (await fetch(href)).json();
  assert.equal(manifest.start_url, './');
  assert.equal(manifest.display, 'standalone');
  const sizes = [];
  for (const icon of manifest.icons) {
    const response = await fetch(new URL(icon.src, href));
    assert.equal(response.status, 200, icon.src);
    assert.equal(response.headers.get('content-type'), icon.type, icon.src);
    sizes.push(icon.sizes);
  }
  assert.deepEqual(sizes.sort(), ['192x192', '512x512', 'any']);
  const kept = await page.evaluate(() => navigator.serviceWorker.ready
    .then(() => caches.open('kv2px2-site')).then((cache) => cache.keys())
    .then((requests) => requests.map((request) => new URL(request.url).pathname)));
  for (const file of ['/manifest.webmanifest', '/icon.svg', '/icon-192.png', '/icon-512.png', '/client-zip.js']) {
    assert.ok(kept.includes(file), `${file} is kept offline`);
  }
  if (browsername === 'chromium') {
    // Chromium's own verdict: nothing keeps the page from installing but the test's context,
    // which is a private one.
    const session = await page.context().newCDPSession(page);
    assert.deepEqual((await session.send('Page.getAppManifest')).errors, []);
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors.map((error) => error.errorId), ['in-incognito']);
  }
  await close();
});

// The figures of a busy page, for people to read, never judged: the longest task the page's
// thread ran (Chromium's long-task observer, which reports tasks of 50 ms and more), the page's
// JavaScript heap, and the memory of the browser's renderer processes, where the page, its
// worker and its service worker run.
const figures = process.env.KV_FIGURES_DIR && path.join(process.env.KV_FIGURES_DIR, `page-${browsername}.txt`);
if (figures) writeFileSync(figures, '');
function sayfigure(line) {
  console.log(`# ${line}`);
  if (figures) appendFileSync(figures, `${line}\n`);
}

// Every long task from now on, with the time the page spends on each batch of files it is
// handed (its change handler), apart from the task that hands them over: that is the test's
// own, Playwright making the files in the page.
function watchlongtasks() {
  window.longtasks = [];
  window.handling = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.longtasks.push({ start: entry.startTime, duration: entry.duration });
  }).observe({ type: 'longtask', buffered: true });
  let began = 0;
  const picker = document.getElementById('songs');
  picker.addEventListener('change', () => { began = performance.now(); }, { capture: true });
  document.addEventListener('change', (event) => {
    if (event.target === picker) window.handling.push({ start: began, duration: performance.now() - began });
  });
}

// The longest time between two frames of the page from now on, until stop(), which waits for two
// frames more so that the last picture's drawing counts too.
function watchframes() {
  let longest = 0;
  let last = performance.now();
  let watching = true;
  // The clock when the frame's callbacks run, not the frame's own time stamp, which a browser
  // may set before the work that delayed it.
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (watching) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.framewatch = {
    stop: () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
      watching = false;
      resolve(longest);
    }))),
  };
}

// The renderer processes of this test's browser (Linux): the largest one's resident memory,
// and all of them together in proportional shares (each shared page counted once), in MB.
function renderermemory() {
  const parents = new Map();
  const commands = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      commands.set(pid, readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let at = pid; at && at !== '0'; at = parents.get(at)) if (at === String(process.pid)) return true;
    return false;
  };
  const memory = { largest: 0, all: 0 };
  for (const [pid, command] of commands) {
    if (!command.includes('--type=renderer') || !ours(pid)) continue;
    try {
      const rss = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      const pss = Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
      memory.largest = Math.max(memory.largest, rss / 1024);
      memory.all += pss / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return memory;
}

// Runs work while sampling the renderers' memory; returns the highest figures.
async function peakmemory(work) {
  const peak = renderermemory();
  const sample = () => {
    const now = renderermemory();
    peak.largest = Math.max(peak.largest, now.largest);
    peak.all = Math.max(peak.all, now.all);
  };
  const sampler = setInterval(sample, 100);
  try {
    await work();
  } finally {
    clearInterval(sampler);
  }
  sample();
  return peak;
}

// work() hands files to the page (or opens a fold) and waits for the page to be done.
async function pagefigures(page, label, work) {
  const measured = browsername === 'chromium';
  if (measured) await page.evaluate(() => { window.longtasks.length = 0; window.handling.length = 0; });
  const start = performance.now();
  const before = renderermemory();
  const peak = await peakmemory(work);
  const seconds = ((performance.now() - start) / 1000).toFixed(1);
  if (!measured) {
    sayfigure(`${browsername}: ${label}: ${seconds} s (no long-task or memory figures in this browser)`);
    return;
  }
  const { tasks, handling, heap } = await page.evaluate(() => ({
    tasks: window.longtasks, handling: window.handling, heap: performance.memory.usedJSHeapSize / 2 ** 20,
  }));
  // A task that holds the page's change handler is the test's own, handing the files over: of
  // that one, only the handler's time is the page's.
  const holds = (task) => handling.some(({ start }) => start >= task.start && start <= task.start + task.duration);
  const handover = tasks.filter(holds);
  const own = tasks.filter((task) => !holds(task));
  const taking = Math.max(0, ...handling.map(({ duration }) => duration));
  const longest = Math.max(taking, ...own.map(({ duration }) => duration));
  sayfigure(`${browsername}: ${label}: ${seconds} s; longest task of the page ${longest.toFixed(0)} ms ` +
    `(${own.length} of 50 ms or more` +
    (handling.length > 0 ? `; taking the files ${taking.toFixed(0)} ms` : '') +
    handover.map(({ duration }) => ` of the ${duration.toFixed(0)} ms task that hands them over`).join('') +
    `); page heap ${heap.toFixed(1)} MB; renderers ${before.largest.toFixed(0)} MB before, at most ` +
    `${peak.largest.toFixed(0)} MB (largest, resident), ${peak.all.toFixed(0)} MB all together`);
}

test('200 files at once, and the biggest bench song: the page keeps up (figures printed)', async () => {
  const { page, close } = await openpage();
  if (browsername === 'chromium') await page.evaluate(watchlongtasks);
  const made = songfiles();
  const songs = Array.from({ length: 200 }, (_, index) => {
    const file = made[index % made.length];
    return [`${String(index + 1).padStart(3, '0')}-${path.basename(file)}`, readFileSync(file)];
  });
  await pagefigures(page, '200 files converted and compared', async () => {
    await page.setInputFiles('#songs', songs.map(([name, bytes]) => songfile(name, bytes)));
    await inspectedall(page, songs.length);
  });
  const { bytes } = await saved(page, page.getByRole('button', { name: 'Download all' }), 'kv2px2-outputs.zip');
  const zipped = new Map(unzip(bytes));
  for (const [name, song] of songs) {
    const native = nativerun('kv2px2', name, song, undefined);
    const output = zipped.get(outputfilename(name, 'kv2px2'));
    assert.equal(output !== undefined, native.status === 0, name);
    if (output) assert.ok(output.equals(native.output), name);
  }
  await page.getByRole('button', { name: 'Clear all' }).click();

  const file = path.join(scratchdir('biggest'), 'limits.kvs');
  assert.equal(spawnSync(path.join(nativedir, 'makebench'), ['limits', file]).status, 0);
  await opensettings(page);
  await page.getByLabel('Assembler source').check();
  await pagefigures(page, 'the biggest bench song (makebench limits) as assembler source', async () => {
    await page.setInputFiles('#songs', file);
    await inspectedall(page, 1);
  });
  await pagefigures(page, '  its listing unfolded', async () => {
    await page.locator('#results .listing .fold-toggle').click();
    await page.waitForSelector('#results .listing-text[data-filled="yes"]', { timeout });
  });
  await pagefigures(page, '  its report unfolded, with its first song\'s picture', async () => {
    await page.locator('#results .report-details .fold-toggle').click();
    await page.waitForSelector('#results .picture[data-drawn="1"]', { timeout });
  });
  // Every other song's picture, one after the other, the way a person looks through them: the
  // page's longest frame, in both browsers, is the longest that the page's thread was held.
  const pictures = await page.locator('#results .picture-song option').count();
  assert.ok(pictures > 1);
  await page.evaluate(watchframes);
  await pagefigures(page, `  the pictures of songs 2 to ${pictures} shown in turn`, async () => {
    for (let song = 2; song <= pictures; ++song) {
      await page.locator('#results .picture-song').selectOption(String(song));
      await page.waitForSelector(`#results .picture[data-drawn="${song}"]`, { timeout });
    }
  });
  const frame = await page.evaluate(() => window.framewatch.stop());
  sayfigure(`${browsername}:   longest frame of the page while they were shown ${frame.toFixed(0)} ms ` +
    '(17 ms when the thread is free)');
  await close();
});

// The pace of a long list, as figures (run when KV_PAGE_PACE is set: the web bench, not every
// CI run): 100 and then 1,000 files, with the list shown and scrolled to its end as the songs
// arrive, against the native programs run one after another on the same files.
test('the pace of 100 and 1,000 files (figures printed when asked for)', { skip: !process.env.KV_PAGE_PACE }, async () => {
  const made = songfiles();
  const dir = scratchdir('pace');
  for (const count of [100, 1000]) {
    const { page, close } = await openpage();
    if (browsername === 'chromium') await page.evaluate(watchlongtasks);
    const songs = Array.from({ length: count }, (_, index) => {
      const file = made[index % made.length];
      return [`${String(index + 1).padStart(4, '0')}-${path.basename(file)}`, readFileSync(file)];
    });
    const follow = setInterval(() => {
      page.evaluate(() => window.scrollTo(0, document.body.scrollHeight)).catch(() => {});
    }, 200);
    await pagefigures(page, `${count} files converted and compared, the list followed to its end`, async () => {
      await page.setInputFiles('#songs', songs.map(([name, bytes]) => songfile(name, bytes)));
      await inspectedall(page, songs.length);
    });
    clearInterval(follow);
    await close();
    const start = performance.now();
    for (const [name, bytes] of songs) {
      const song = writesong(dir, name, bytes);
      const out = path.join(dir, `${name}.px2`);
      const converted = spawnSync(path.join(nativedir, 'kv2px2'), [song, out]);
      if (converted.status === 0) spawnSync(path.join(nativedir, 'px2info'), ['--json', '--source', song, out]);
    }
    sayfigure(`native: ${count} files converted and compared, one after another: ` +
      `${((performance.now() - start) / 1000).toFixed(1)} s`);
  }
});

async function inspectedall(page, count) {
  await page.waitForFunction((count) => {
    const views = document.querySelectorAll('#results article');
    return views.length === count && [...views].every((view) => view.dataset.state !== 'converting'
      && view.dataset.inspection !== 'pending');
  }, count, { timeout: 10 * timeout, polling: 250 });
}

// Listening (listen.mjs): each compared card plays the song and the file, flips between them,
// listens around the report's places, and saves both renders as px2info --wav writes them.

// Firefox without a sound device keeps every AudioContext suspended, its clock at 0. There,
// the page gets a context whose clock is the page's own and whose sources end when their
// samples would have: the page's scheduling runs as on a device, without one.
function clockedaudio() {
  const Device = window.AudioContext;
  window.AudioContext = class {
    constructor() {
      this.device = new Device();
      this.origin = performance.now();
      this.state = 'running';
      this.destination = this.device.destination;
    }

    get currentTime() { return (performance.now() - this.origin) / 1000; }

    resume() { return Promise.resolve(); }

    addEventListener() {} // its state never changes

    createBuffer(...args) { return this.device.createBuffer(...args); }

    createBufferSource() {
      const context = this;
      return {
        buffer: null, onended: null, timer: 0, connect() {},
        start(when) {
          const end = Math.max(when, context.currentTime) + this.buffer.duration;
          this.timer = setTimeout(() => this.onended?.(), (end - context.currentTime) * 1000);
        },
        stop() { clearTimeout(this.timer); },
      };
    }
  };
}

async function openlistening() {
  const opened = await openpage();
  if (browsername === 'firefox') {
    await opened.page.context().addInitScript(clockedaudio);
    await opened.page.reload();
  }
  return opened;
}

const playing = (page, id) => page.$eval(`#${id} .listen`, (panel) => ({ ...panel.dataset }));

// Waits until the card's panel plays side from frame from on and its clock has passed frame past.
function heardpast(page, id, side, past) {
  return page.waitForFunction(({ id, side, past }) => {
    const { playing, position } = document.querySelector(`#${id} .listen`).dataset;
    return playing === side && Number(position) > past;
  }, { id, side, past }, { timeout });
}

test('listening: a song plays, A/B keeps its place, and the WAV files are px2info --wav\'s', async () => {
  const { page, close } = await openlistening();
  await page.setInputFiles('#songs', [songfile('example.kvs', example)]);
  const [view] = await inspections(page, 1, 'kv2px2', 65);
  await page.waitForSelector(`#${view.id} .listen[data-ready="yes"]`, { timeout });
  const panel = page.locator(`#${view.id} .listen`);

  await panel.getByRole('button', { name: 'Play the song, song 1 of 3' }).click();
  await heardpast(page, view.id, 'song', 10);
  await panel.getByRole('button', { name: 'A/B: switch to the file' }).click();
  // The file from where the song was, to the song's end.
  const flipped = await playing(page, view.id);
  assert.equal(flipped.playing, 'file');
  assert.ok(Number(flipped.from) > 10, `the file starts where the song was (${flipped.from})`);
  assert.equal(flipped.to, '1152');
  await heardpast(page, view.id, 'file', Number(flipped.from) + 10);
  const { waited } = await playing(page, view.id);
  await panel.getByRole('button', { name: 'A/B: switch to the song' }).click();
  const back = await playing(page, view.id);
  assert.equal(back.playing, 'song');
  assert.ok(Number(back.from) >= Number(flipped.from) + 10, 'and back to the song from there');
  await heardpast(page, view.id, 'song', Number(back.from));
  sayfigure(`listening: the first samples ${waited} ms after the click on A/B (song 1 at frame ${flipped.from}), ` +
    `${(await playing(page, view.id)).waited} ms after the click back`);
  await panel.getByRole('button', { name: 'Stop' }).click();
  assert.equal((await playing(page, view.id)).playing, '');

  // The downloads: each song's two renders, under px2info's names for OUT = the file's name .wav.
  const dir = scratchdir('listen');
  writesong(dir, 'example.kvs', example);
  writesong(dir, 'example.px2', nativerun('kv2px2', 'example.kvs', example, undefined).output);
  const native = runpx2infowav(dir, ['--source', 'example.kvs', 'example.px2']);
  const chooser = panel.getByRole('combobox', { name: 'Song' });
  for (const song of [1, 3]) {
    await chooser.selectOption(String(song));
    for (const side of ['song', 'file']) {
      const name = `example.px2-${song}-${side}.wav`;
      const got = await saved(page, panel.getByRole('button', { name }), name);
      assert.equal(got.name, name);
      assert.ok(got.bytes.equals(native.get(`out-${song}-${side}.wav`)), `${name}: px2info's bytes`);
    }
  }
  await close();
});

test('listening: "listen" plays the song around a change, then the file', async () => {
  const { page, close } = await openlistening();
  // The example's file against an edited example: a stale file, whose report has a change.
  const edited = path.join(scratchdir('edited'), 'edited.kvs');
  assert.equal(spawnSync(path.join(nativedir, 'makebench'), ['edited-example', edited]).status, 0);
  const stale = nativerun('kv2px2', 'example.kvs', example, undefined).output;
  await page.setInputFiles('#songs', [songfile('example.px2', stale), songfile('example.kvs', readFileSync(edited))]);
  await inspections(page, 2, 'kv2px2', 65);
  const id = await page.$eval('#results article[data-kind="kv2px2"]', (view) => view.id);
  await page.waitForSelector(`#${id} .listen[data-ready="yes"]`, { timeout });
  const dir = scratchdir('stale');
  writesong(dir, 'example.kvs', readFileSync(edited));
  writesong(dir, 'example.px2', stale);
  const report = JSON.parse(runpx2info(dir, ['--json', '--source', 'example.kvs', 'example.px2']).out);
  const [change] = report.changes;
  const { song, finding } = change.findings[0];
  const place = report.songs[song - 1].playfindings.find((found) => found.number === finding);

  const panel = page.locator(`#${id} .listen`);
  await panel.getByRole('button', { name: 'Listen where they differ' }).click();
  // The panel unfolded, in light and dark: no accessibility violation.
  await page.evaluate(readFileSync(path.join(sourcedir, 'web', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8'));
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    const violations = await page.evaluate(async (id) => {
      const result = await window.axe.run(document.querySelector(`#${id} .listen`), { resultTypes: ['violations'] });
      return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    }, id);
    assert.deepEqual(violations, [], colorScheme);
  }
  await panel.getByRole('button', { name: 'Listen to Change 1: the song, then the file' }).click();
  // Two seconds before its first frame to two after its last, at most ten seconds of its own.
  const from = String(Math.max(place.firstframe - 100, 0));
  const to = String(Math.min(place.lastframe, place.firstframe + 500) + 100);
  const heard = await playing(page, id);
  assert.deepEqual([heard.playing, heard.song, heard.from, heard.to], ['song', String(song), from, to]);
  await heardpast(page, id, 'song', Number(from) + 5);
  sayfigure(`listening: the first samples ${(await playing(page, id)).waited} ms after the click on "listen" (song ${song} at frame ${from})`);
  await page.waitForFunction((id) => document.querySelector(`#${id} .listen`).dataset.playing === 'file',
    id, { timeout: 2 * timeout });
  const then = await playing(page, id);
  assert.deepEqual([then.song, then.from, then.to], [String(song), from, to]);
  await close();
});

// Last: it stops the server.
test('once loaded, the page converts with the server gone', async () => {
  const { page, close } = await openpage();
  // Ready once it has stored the page's files; it controls the page from the next load on.
  const ready = await page.evaluate((timeout) => Promise.race([
    navigator.serviceWorker.ready.then(() => true),
    new Promise((resolve) => setTimeout(() => resolve(false), timeout)),
  ]), timeout);
  assert.ok(ready, 'the page installs its service worker');
  await site.stop();
  await page.reload();
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null));
  await page.setInputFiles('#songs', [songfile('offline.kvs', example)]);
  const [view] = await results(page, 1, 'kv2px2', 65);
  const native = nativerun('kv2px2', 'offline.kvs', example, undefined);
  assertconverted(view, native, 'offline.px2');
  assert.ok((await download(page, view)).bytes.equals(native.output));
  await close();
});
