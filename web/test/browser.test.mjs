// The page in a real browser, as a person uses it: files chosen or dropped, the output kind and
// maxdur changed, downloads saved, listings and reports unfolded. What it shows and saves is
// held to the native programs.
// Usage: node browser.test.mjs chromium|firefox

import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { chromium, firefox } from 'playwright-core';

import { outputfilename } from '../site/outputs.mjs';
import { runnative, runpx2info, scratchdir, servesite, sourcedir, writesong } from './helpers.mjs';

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

// The native program's run on the same song under the same name.
function nativerun(program, name, bytes, maxdur) {
  return runnative(program, writesong(scratchdir('song'), name, bytes), maxdur);
}

// What px2info prints on the native program's output for the song: the listing, and the report
// with its picture (the same maxdur as the conversion).
function nativeinspection(program, name, bytes, maxdur) {
  const dir = scratchdir('inspect');
  const converted = runnative(program, writesong(dir, name, bytes), maxdur);
  assert.equal(converted.status, 0, `${name} converts with ${program}`);
  const filename = outputfilename(name, program);
  writesong(dir, filename, converted.output);
  return {
    listing: runpx2info(dir, [filename]),
    report: runpx2info(dir, ['--source', name, ...(maxdur === undefined ? [] : ['--maxdur', maxdur]),
      filename], true),
  };
}

// close() also checks that the page threw nothing along the way.
async function openpage(options = {}) {
  const context = await browser.newContext({ acceptDownloads: true, ...options });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(site.url);
  const close = async () => {
    await context.close();
    assert.deepEqual(errors, [], 'errors in the page');
  };
  return { page, close };
}

// Waits until every file shows a result of these settings, and returns what each one shows.
async function results(page, count, program, maxdur) {
  await page.waitForFunction(({ count, program, maxdur }) => {
    const views = [...document.querySelectorAll('#results article')];
    return views.length === count && views.every((view) => view.dataset.state !== 'converting'
      && view.dataset.program === program && view.dataset.maxdur === maxdur);
  }, { count, program, maxdur: String(maxdur) }, { timeout });
  return page.$$eval('#results article', (views) => views.map((view) => {
    const link = view.querySelector('.download');
    const offered = !view.querySelector('.download-row').hidden && link.hasAttribute('href');
    return {
      id: view.id,
      name: view.querySelector('.songname').textContent,
      state: view.dataset.state,
      outcome: view.querySelector('.outcome').textContent,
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
// holds its text and picture; returns whether each fold was open before.
async function unfold(page) {
  const before = await page.$$eval('#results article details', (folds) => folds.map((fold) => {
    const wasopen = fold.open;
    if (fold.checkVisibility()) fold.open = true;
    return wasopen;
  }));
  await page.waitForFunction(() => [...document.querySelectorAll('#results article details[open]')]
    .every((fold) => fold.querySelector('pre').dataset.filled === 'yes'
      && [...fold.querySelectorAll('.picture:not([hidden]) img')].every((image) => image.complete && image.naturalWidth > 0)),
  undefined, { timeout });
  return before;
}

function refold(page, before) {
  return page.$$eval('#results article details', (folds, before) => {
    for (const [index, fold] of folds.entries()) fold.open = before[index];
  }, before);
}

// Waits until every file's listing and report have arrived, or will not come, and returns what
// each one shows of them, with its folds opened to read them (and folded again after).
async function inspections(page, count, program, maxdur) {
  await results(page, count, program, maxdur);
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
    const image = view.querySelector('.picture img');
    return {
      id: view.id,
      inspection: view.dataset.inspection,
      listing: {
        hidden: view.querySelector('.listing').hidden,
        open: before[2 * index],
        summary: view.querySelector('.listing summary').textContent,
        note: shown('.listing-note') ? view.querySelector('.listing-note').textContent : null,
        text: view.querySelector('.listing-text').textContent,
      },
      differences: {
        hidden: view.querySelector('.differences').hidden,
        verdict: view.querySelector('.verdict').textContent,
        open: before[2 * index + 1],
        report: shown('.report-details') ? view.querySelector('.report-text').textContent : null,
        picture: shown('.picture')
          ? { src: image.src, alt: image.alt, loaded: image.complete && image.naturalWidth > 0 }
          : null,
      },
    };
  }), before);
  await refold(page, before);
  return shown;
}

// The picture as the page shows it: its download is the same blob.
async function picture(page, view) {
  const { bytes } = await saved(page, page.locator(`#${view.id} .part[data-form="svg"]`),
    `${view.listing.summary.replace(/^Listing of /, '')}.svg`);
  return bytes.toString('utf8');
}

// The one line the page shows for a report.
function verdictof(report) {
  if (report.status === 0) return 'Plays like the source song';
  const [, places, songs, of] = /^The timelines differ: (\d+) differences? in (\d+) of (\d+) songs?\.$/m
    .exec(report.out).map(Number);
  return `Plays differently in ${places} place${places === 1 ? '' : 's'}` +
    (of > 1 ? `, in ${songs} of ${of} songs` : '');
}

async function assertinspected(page, view, native) {
  assert.equal(view.inspection, 'done');
  assert.equal(view.listing.hidden, false);
  assert.equal(view.listing.text, native.listing.out);
  assert.equal(view.listing.open, false, 'the listing starts folded');
  assert.equal(view.listing.note === null, native.listing.status === 0, 'a word on findings only');
  assert.equal(view.differences.hidden, false);
  assert.equal(view.differences.verdict, verdictof(native.report));
  assert.equal(view.differences.report, native.report.out);
  assert.equal(view.differences.open, false, 'the report starts folded');
  assert.ok(view.differences.picture?.loaded, 'the picture shows');
  assert.match(view.differences.picture.src, /^blob:/);
  assert.equal(await picture(page, view), native.report.svg);
}

// Typed over what the field holds, as a person does (Firefox's fill() of a number field adds to it).
async function typemaxdur(page, text) {
  await page.getByLabel('Longest note duration').focus();
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(text);
}

function assertconverted(view, native, outputname) {
  assert.equal(native.status, 0);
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
  for (const [selector, text] of [['#song-1-listing summary', '.listing-text'],
    ['#song-1-differences summary', '.report-text']]) {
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
  await page.getByLabel('Assembler source').check();
  const [view] = await inspections(page, 1, 'kv2px2src', 65);
  const native = nativeinspection('kv2px2src', 'rich.kvs', rich, undefined);
  assert.equal(native.report.status, 1);
  assert.match(native.report.out, /an octave-0 note/);
  await assertinspected(page, view, native);
  assert.match(view.differences.verdict, /^Plays differently in \d+ places/);
  assert.match(view.differences.picture.alt, /with each difference marked$/);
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
    verdictof(nativeinspection('kv2px2', 'v1', songs[2][1], undefined).report));
  assert.equal(views[1].log, 'Input song truncated.kvs is truncated\n');
  assert.equal(views[1].outcome, 'Not converted: Input song truncated.kvs is truncated');
  assert.equal(views[1].download, null);
  assert.equal((await download(page, views[2])).name, 'v1.px2');
  assert.equal(await page.textContent('#summary'), '4 files: 2 converted, 2 not converted.');
  await close();
});

test('assembler source and maxdur: the file converts again, as kv2px2src writes it', async () => {
  const { page, close } = await openpage();
  await page.setInputFiles('#songs', [songfile('song.kvs', example)]);
  await results(page, 1, 'kv2px2', 65);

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

test('a chosen file that can no longer be read fails as a missing file does', async () => {
  const { page, close } = await openpage();
  const file = writesong(scratchdir('chosen'), 'gone.kvs', example);
  await page.setInputFiles('#songs', file);
  let [view] = await results(page, 1, 'kv2px2', 65);
  assert.equal(view.state, 'converted');
  rmSync(file);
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
  assert.ok(view.differences.picture?.loaded);
  const summaries = await page.locator('summary:visible').all();
  assert.equal(summaries.length, 2, 'the listing and the report of the converted file');
  for (const summary of summaries) await summary.click();
  assert.equal(await page.locator('details[open]:visible').count(), 2);
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `the page is ${width} px wide`);
  // The picture is scaled to the width; the listing scrolls in its own box.
  const box = (selector) => page.$eval(selector, (element) => element.getBoundingClientRect().toJSON());
  const [image, article, listing] = await Promise.all(['#song-1 .picture img', '#song-1', '#song-1 .listing-text'].map(box));
  assert.ok(image.width > 0 && image.right <= article.right, `the picture is ${image.width} px wide`);
  assert.ok(listing.right <= article.right);
  assert.ok(await page.$eval('#song-1 .listing-text', (pre) => pre.scrollWidth > pre.clientWidth),
    'the listing is wider than its box');
  await close();
});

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
