// The page: the settings, the list of files and one card per file. A song is converted, and
// then what it converted to is listed and compared with it; a converted file is listed and, when
// its song is in the list too, compared with that. The worker does all of it, one file at a
// time from a queue, so that the page stays responsive however many files are dropped; the
// listing, the report and the pictures are made only when a card's fold is opened or its
// download is asked for.

import { forgetlisten, showlisten } from './listen.mjs';
import { outputfilename, programs, stem, uniquenames } from './outputs.mjs';
import { browserstorage, formsettings, keepsettings } from './settings.mjs';

const settings = document.getElementById('settings');
const maxdurfield = document.getElementById('maxdur');
const maxdurnote = document.getElementById('maxdur-note');
const picker = document.getElementById('songs');
const dropzone = document.getElementById('dropzone');
const summary = document.getElementById('summary');
const progress = document.getElementById('progress');
const batchactions = document.querySelector('.batch-actions');
const listtools = document.querySelector('.list-tools');
const filterbuttons = [...document.querySelectorAll('.filter')];
const sortchoice = document.getElementById('sort');
const downloadall = document.getElementById('download-all');
const clearall = document.getElementById('clear-all');
const zipnote = document.getElementById('zip-note');
const resultlist = document.getElementById('results');
const resulttemplate = document.getElementById('result-template');

// Until the module says otherwise, the limits the page states.
const limits = { defaultMaxdur: 65, kv2px2: 65, kv2px2src: 66 };

// The list, in the order the files came: one entry per file name, a file of the same name
// taking its entry's place. An entry: { id (its card's), file, view (its card, once made), kind
// ('song', 'kv2px2', 'kv2px2src', or null until the worker has read it), options (the
// conversion's options of its last task, as the settings gave them: { program, maxdur,
// faithful }), output (a song's conversion, a Blob), outputname (the name of the file its
// listing and report are of), pair (the song File a converted file
// was compared with), report (what its report says at once, from px2info's JSON: see
// worker.mjs), parts (Map of the listings, reports and pictures made), urls (the object URLs
// to revoke with them) }.
const entries = [];
let nextcard = 1;

// The files waiting for the worker, and the task it works on. Each task has an id of its own;
// a reply to a task that is no longer wanted (the file removed, dropped again, or the settings
// changed) is dropped.
const queue = [];
let nexttask = 1;
let running = null; // id of the task the worker is on
const wanted = new Map(); // task id -> the entry whose file it is
const waiting = new Map(); // task id -> { resolve, reject } of a part or an archive
let batch = { total: 0, done: 0 };
let workerfailure = null; // why the worker stopped, once it has

const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
worker.onmessage = ({ data }) => {
  if (data.limits) {
    showlimits(data.limits);
    return;
  }
  if (waiting.has(data.id)) answer(data);
  else showreply(data);
  if (data.last && data.id === running) {
    running = null;
    pump();
  }
};
worker.onerror = (event) => {
  event.preventDefault();
  workerfailure = `The converter could not be started${event.message ? `: ${event.message}` : ''}`;
  failall();
};

const resetsettings = keepsettings(settings, browserstorage());

function chosenprogram() {
  return new FormData(settings).get('program');
}

// The conversion's options as the module's convert takes them.
function chosenoptions() {
  return {
    program: chosenprogram(),
    maxdur: chosenmaxdur(),
    faithful: settings.elements.faithful.checked,
  };
}

// What the user typed, read as the programs read their maxdur argument: an optional sign and
// the digits that follow it ("1e3" is 1, "12.5" is 12); NaN when the field holds none, and the
// converter then takes the default, as the programs do without a number.
function chosenmaxdur() {
  const digits = /^\s*([+-]?\d+)/.exec(maxdurfield.value);
  return digits ? Number(digits[1]) : Number.NaN;
}

function showlimits(given) {
  Object.assign(limits, given);
  for (const span of document.querySelectorAll('[data-limit]')) {
    span.textContent = String(limits[span.dataset.limit === 'default' ? 'defaultMaxdur' : span.dataset.limit]);
  }
  maxdurfield.placeholder = String(limits.defaultMaxdur);
  shownote();
}

function shownote() {
  const program = chosenprogram();
  const maxdur = Math.trunc(chosenmaxdur());
  maxdurnote.textContent = maxdur > limits[program]
    ? `${maxdur} is above ${limits[program]}, the longest for this output: it will be limited to ${limits[program]}.`
    : '';
}

// The queue

function sendtask(message) {
  const id = nexttask++;
  worker.postMessage({ id, ...message });
  return id;
}

// A part or an archive: the worker's answer, as a promise.
function ask(message) {
  return new Promise((resolve, reject) => {
    if (workerfailure) {
      reject(new Error(workerfailure));
      return;
    }
    waiting.set(sendtask(message), { resolve, reject });
  });
}

function answer(data) {
  const { resolve, reject } = waiting.get(data.id);
  waiting.delete(data.id);
  if (data.error !== undefined) reject(new Error(data.error));
  else resolve(data);
}

function enqueue(entry) {
  forgetresults(entry);
  entry.options = chosenoptions();
  if (!queue.includes(entry)) {
    queue.push(entry);
    batch.total += 1;
  }
  if (entry.view) showwaiting(entry);
}

// The song a converted file is compared with: one of the list with the same name before the
// extension.
function songfor(entry) {
  return entries.find((other) => other !== entry && other.kind === 'song' && stem(other.file.name) === stem(entry.file.name)) ?? null;
}

function pump() {
  if (running !== null || workerfailure) {
    showsummary();
    return;
  }
  const entry = queue.shift();
  if (!entry) {
    batch = { total: 0, done: 0 };
    showsummary();
    return;
  }
  const song = entry.kind === 'song' ? null : songfor(entry);
  entry.pair = song?.file ?? null;
  entry.outputname = outputfilename(entry.file.name, entry.options.program);
  running = sendtask({
    task: 'file',
    file: entry.file,
    name: entry.file.name,
    options: entry.options,
    outputname: entry.outputname,
    song: entry.pair,
    songname: entry.pair?.name ?? '',
  });
  wanted.set(running, entry);
  showsummary();
}

function finished(id) {
  wanted.delete(id);
  batch.done += 1;
}

// Adding files: each one takes the place of a file of the same name, or joins the list.
// The settings in one line, for their fold.
function showsettingssummary() {
  const maxdur = chosenmaxdur();
  document.getElementById('settings-summary').textContent =
    `Settings: ${chosenprogram() === 'kv2px2' ? 'binary song file' : 'assembler source'}` +
    `${settings.elements.faithful.checked ? ', faithful timing' : ''}` +
    `, maxdur ${Number.isNaN(maxdur) ? limits.defaultMaxdur ?? 65 : maxdur}`;
}

function addfiles(files) {
  // The settings fold away, so that the results are on the first screen; their line says
  // what they are, and opens them again.
  document.getElementById('settings-fold').open = false;
  for (const file of files) {
    let entry = entries.find((other) => other.file.name === file.name);
    if (entry) {
      entry.file = file;
      entry.kind = null;
    } else {
      entry = { id: `song-${nextcard++}`, file, view: null, kind: null, parts: new Map(), urls: [] };
      entries.push(entry);
    }
    enqueue(entry);
  }
  pump();
}

// The settings the list was last converted with: leaving the field after typing, for one,
// changes nothing more.
let convertedwith = '';

function convertall() {
  const now = JSON.stringify(formsettings(settings));
  if (now === convertedwith) return;
  convertedwith = now;
  for (const entry of entries) enqueue(entry);
  pump();
}

function remove(entry) {
  const index = entries.indexOf(entry);
  if (index < 0) return;
  // Focus goes to the next card's Remove, or the last one's, or to choosing songs.
  const hadfocus = entry.view?.contains(document.activeElement);
  entries.splice(index, 1);
  const queued = queue.indexOf(entry);
  if (queued >= 0) {
    queue.splice(queued, 1);
    batch.total -= 1;
  }
  forgetresults(entry);
  if (entry.view) unplace(entry.view);
  if (hadfocus) {
    const next = entries.slice(index).find((other) => other.view)
      ?? entries.slice(0, index).reverse().find((other) => other.view);
    (next ? next.view.querySelector('.remove') : dropzone).focus();
  }
  // What was compared with this song is compared no more.
  for (const other of entries) if (other.pair === entry.file) enqueue(other);
  nameoutputs();
  pump();
}

function clear() {
  for (const entry of entries) forgetresults(entry);
  resultlist.replaceChildren();
  entries.length = 0;
  queue.length = 0;
  wanted.clear();
  batch = { total: 0, done: 0 };
  showsummary();
}

// What a card made of its file: downloads, listings, reports and pictures.
function forgetresults(entry) {
  forgetlisten(entry);
  for (const url of entry.urls) URL.revokeObjectURL(url);
  entry.urls = [];
  entry.parts.clear();
  entry.output = null;
  entry.report = null;
  // A task on its way for this file no longer counts: the batch is done with it.
  for (const [id, owner] of wanted) {
    if (owner !== entry) continue;
    wanted.delete(id);
    batch.done += 1;
  }
}

function keepurl(entry, blob) {
  const url = URL.createObjectURL(blob);
  entry.urls.push(url);
  return url;
}

// The cards

function newview(entry) {
  const view = resulttemplate.content.firstElementChild.cloneNode(true);
  const { id } = entry;
  view.id = id;
  view.querySelector('.songname').id = `${id}-name`;
  for (const [panel, title, text, label] of [
    ['.listing', '.listing-title', '.listing-text', 'Listing'],
    ['.differences', '.differences-title', '.report-text', 'Fidelity report'],
  ]) {
    const section = view.querySelector(panel);
    section.id = `${id}-${panel.slice(1)}`;
    view.querySelector(title).id = `${section.id}-title`;
    // Named by its title and its card's file: each card's sections are landmarks of their own.
    section.setAttribute('aria-labelledby', `${section.id}-title ${id}-name`);
    view.querySelector(text).dataset.label = label;
  }
  view.querySelector('.changes-title').id = `${id}-changes-title`;
  view.querySelector('.change-list').setAttribute('aria-labelledby', `${id}-changes-title`);
  view.querySelector('.change-list').addEventListener('click', (event) => {
    const button = event.target.closest('.change');
    if (button) choosechange(entry, button);
  });
  view.querySelector('.remove').addEventListener('click', () => remove(entry));
  for (const [index, fold] of [...view.querySelectorAll('.fold')].entries()) {
    fold.querySelector('.fold-body').id = `${id}-fold-${index + 1}`;
    fold.querySelector('.fold-toggle').setAttribute('aria-controls', `${id}-fold-${index + 1}`);
    fold.querySelector('.fold-toggle').addEventListener('click', () => {
      setopen(fold, !isopen(fold));
      if (!isopen(fold)) return;
      if (fold.matches('.listing-details')) showlistingtext(entry);
      if (fold.matches('.report-details')) showreporttext(entry);
    });
  }
  view.querySelector('.report-all').addEventListener('change', (event) => {
    entry.reportall = event.target.checked;
    delete view.querySelector('.report-text').dataset.filled;
    delete view.querySelector('.picture').dataset.drawn;
    if (isopen(view.querySelector('.report-details'))) showreporttext(entry);
  });
  view.querySelector('.picture-song').addEventListener('change', () => {
    labelpicturedownload(entry);
    showpicture(entry);
  });
  for (const button of view.querySelectorAll('.part')) {
    button.addEventListener('click', () => downloadpart(entry, button));
  }
  return view;
}

// The cards in blocks of a few dozen, each block out of view skipped as a whole (its style,
// layout and paint): a new card costs the page one block and the list of blocks, not every
// card of a list however long.
const blocksize = 50;

function newblock() {
  const block = document.createElement('div');
  block.className = 'cards';
  resultlist.append(block);
  return block;
}

// The card into the list before the card next, or at its end.
function place(view, next) {
  if (next) {
    next.before(view);
    return;
  }
  const last = resultlist.lastElementChild;
  (last && last.childElementCount < blocksize ? last : newblock()).append(view);
}

function unplace(view) {
  const block = view.parentElement;
  view.remove();
  if (block?.childElementCount === 0) block.remove();
}

// A card's folds: each a button that shows or hides what follows it, as a disclosure does. (A
// <details> in each card would cost Chromium a pass over every one in the list whenever its
// style is updated: a long list would grow slower with each card.)
function isopen(fold) {
  return fold.querySelector('.fold-toggle').getAttribute('aria-expanded') === 'true';
}

function setopen(fold, open) {
  fold.querySelector('.fold-toggle').setAttribute('aria-expanded', String(open));
  fold.querySelector('.fold-body').hidden = !open;
}

// A card is made when its file's first result arrives, in the list's order.
function viewof(entry) {
  if (entry.view) return entry.view;
  entry.view = newview(entry);
  const after = entries.slice(entries.indexOf(entry) + 1).find((other) => other.view);
  place(entry.view, after?.view ?? null);
  return entry.view;
}

function names(entry) {
  const { view, file } = entry;
  view.querySelector('.songname').textContent = file.name;
  view.querySelector('.remove').setAttribute('aria-label', `Remove ${file.name}`);
  view.querySelector('.log').setAttribute('aria-label', `Log of ${file.name}`);
  for (const pre of view.querySelectorAll('.listing-text, .report-text')) {
    pre.setAttribute('aria-label', `${pre.dataset.label} of ${file.name}`);
  }
}

function showwaiting(entry) {
  const { view } = entry;
  view.dataset.state = 'converting';
  view.querySelector('.outcome').textContent = 'Waiting…';
  view.querySelector('.download-row').hidden = true;
  hideinspection(entry, 'none');
}

function hideinspection(entry, state) {
  const { view } = entry;
  view.dataset.inspection = state;
  forgetlisten(entry);
  view.querySelector('.listing').hidden = true;
  view.querySelector('.differences').hidden = true;
  for (const fold of view.querySelectorAll('.fold')) setopen(fold, false);
  for (const pre of view.querySelectorAll('.listing-text, .report-text')) {
    pre.textContent = '';
    delete pre.dataset.filled;
  }
  view.querySelector('.picture').hidden = true;
  delete view.querySelector('.picture').dataset.drawn;
  view.querySelector('.picture-box').replaceChildren();
  view.querySelector('.picture-choice').hidden = true;
  view.querySelector('.picture-song').replaceChildren();
  view.querySelector('.picture-changes').hidden = true;
  view.querySelector('.change-list').replaceChildren();
}

function showreply(data) {
  const entry = wanted.get(data.id);
  if (entry) showresult(entry, data);
}

function showresult(entry, data) {
  const view = viewof(entry);
  names(entry);
  // Each option as the card's data, which says what its result is of.
  for (const [option, value] of Object.entries(entry.options)) view.dataset[option] = String(value);
  if (data.error !== undefined) showfailure(entry, data.error);
  else if (data.kind === 'song') showconversion(entry, data);
  else if (data.kind) showchecked(entry, data);
  else showinspection(entry, data);
  if (data.last) finished(data.id);
}

function showfailure(entry, message) {
  const { view } = entry;
  if (view.dataset.state === 'converted') {
    showverdict(view, 'trouble', `Not compared with the song: ${message}`);
    view.querySelector('.differences').hidden = false;
    view.dataset.inspection = 'failed';
    return;
  }
  view.dataset.state = 'failed';
  filllog(view, '');
  view.querySelector('.download-row').hidden = true;
  view.querySelector('.outcome').textContent = `Not converted: ${message}`;
  view.querySelector('.explanation').hidden = true;
  hideinspection(entry, 'none');
}

function showlog(view, shown) {
  view.querySelector('.log-details').hidden = !shown;
}

// The log, folded under a count of its warnings, each distinct warning once with how often.
function filllog(view, log) {
  view.querySelector('.log').textContent = log;
  const counts = new Map();
  for (const line of log.split('\n')) {
    if (line.startsWith('Warning: ')) counts.set(line, (counts.get(line) ?? 0) + 1);
  }
  const total = [...counts.values()].reduce((sum, n) => sum + n, 0);
  view.querySelector('.logtitle').textContent = total > 0
    ? `Log: ${counted(total, 'warning')}${counts.size < total ? `, ${counts.size} different` : ''}`
    : 'Log';
  const list = view.querySelector('.warnings');
  list.replaceChildren(...[...counts].map(([line, n]) => {
    const item = document.createElement('li');
    item.textContent = n > 1 ? `${line} (${n} times)` : line;
    return item;
  }));
  list.hidden = counts.size === 0;
}

function showconversion(entry, reply) {
  const { view, options: { program } } = entry;
  const newsong = entry.kind !== 'song';
  entry.kind = 'song';
  view.dataset.kind = 'song';
  showlog(view, true);
  filllog(view, reply.log);
  const outcome = view.querySelector('.outcome');
  const link = view.querySelector('.download');
  const converted = reply.status === 0;
  view.querySelector('.download-row').hidden = !converted;
  if (converted) {
    const name = entry.outputname;
    entry.output = new Blob([reply.output], { type: programs[program].type });
    link.href = keepurl(entry, entry.output);
    outcome.textContent = `Converted: ${name}, ${reply.output.byteLength.toLocaleString('en')} bytes`;
  } else {
    link.removeAttribute('href');
    // A failed run ends with the one fatal message.
    outcome.textContent = `Not converted: ${reply.log.trimEnd().split('\n').pop()}`;
  }
  const explanation = view.querySelector('.explanation');
  explanation.textContent = converted ? '' : reply.explanation ?? '';
  explanation.hidden = converted || !reply.explanation;
  view.dataset.state = converted ? 'converted' : 'failed';
  nameoutputs();
  // A file that converted is looked at next; a failed one has nothing to look at.
  hideinspection(entry, converted ? 'pending' : 'none');
  // Converted files of this song that were read without it are compared with it now.
  if (newsong) {
    for (const other of entries) {
      if (other.kind && other.kind !== 'song' && other.pair !== entry.file && songfor(other) === entry) enqueue(other);
    }
  }
}

const lastline = (text) => text.trimEnd().split('\n').pop();
const counted = (count, what) => `${count} ${what}${count === 1 ? '' : 's'}`;

// A converted file of the user's: its listing, and its report when its song is in the list.
function showchecked(entry, reply) {
  const { view } = entry;
  entry.kind = reply.kind;
  entry.outputname = entry.file.name;
  view.dataset.kind = reply.kind;
  showlog(view, false);
  view.querySelector('.download-row').hidden = true;
  view.dataset.state = 'checked';
  const what = reply.kind === 'kv2px2' ? 'A binary song file, as kv2px2 writes it' : 'Assembler source, as kv2px2src writes it';
  view.querySelector('.outcome').textContent = entry.pair
    ? `${what}; compared with ${entry.pair.name}`
    : `${what}; drop its song with it to compare them`;
  showinspection(entry, reply);
}

function showinspection(entry, { listing, report }) {
  showlisting(entry, listing);
  if (report) showdifferences(entry, report);
  entry.view.dataset.inspection = 'done';
}

// px2info FILE: a word on anything but a sound file; the listing itself is made when its fold
// is opened.
function showlisting(entry, listing) {
  const { view } = entry;
  const name = entry.outputname;
  const note = view.querySelector('.listing-note');
  note.hidden = listing.status === 0;
  note.textContent = listing.status === 1
    ? `The validator has findings in ${name}; they end the listing.`
    : lastline(listing.err);
  view.querySelector('.listing .fold-toggle').textContent = `Listing of ${name}`;
  view.querySelector('.listing .fold').hidden = listing.status > 1;
  view.querySelector('.listing .parts').hidden = listing.status > 1;
  view.querySelector('.listing').hidden = false;
}

function showverdict(view, kind, text) {
  const verdict = view.querySelector('.verdict');
  verdict.dataset.kind = kind;
  verdict.textContent = text;
}

// The report's verdict as a sentence for the page, from its fields: how many changes to make
// in the song, and how many things the target cannot play.
function differencesummary({ changecount, cannotplaycount }) {
  const parts = [];
  if (changecount > 0) parts.push(`${counted(changecount, 'change')} to make in the song`);
  if (cannotplaycount > 0) parts.push(`${counted(cannotplaycount, 'thing')} the target cannot play`);
  return `Plays differently: ${parts.join('; ')}`;
}

// px2info --source SONG --maxdur N FILE: one line to read at once; the report and its pictures
// are made when their fold is opened.
function showdifferences(entry, report) {
  const { view } = entry;
  const compared = report.status < 2;
  if (!compared) showverdict(view, 'trouble', lastline(report.err));
  else if (report.agree) showverdict(view, 'same', 'Plays like the source song');
  else showverdict(view, 'different', differencesummary(report));
  entry.report = compared ? report : null;
  view.querySelector('.report-details').hidden = !compared;
  view.querySelector('.report-parts').hidden = !compared;
  view.querySelector('.differences').hidden = false;
  if (compared) showsongchoice(entry);
  // Both sides to hear, around every place the report names.
  if (compared) {
    const song = entry.kind === 'song' ? entry.file : entry.pair;
    showlisten(entry, {
      file: entry.kind === 'song' ? entry.output : entry.file,
      song, songname: song.name, outputname: entry.outputname, report,
    });
  } else {
    forgetlisten(entry);
  }
}

// The parts made on demand

// What px2info makes of a card's file, as { status, out, err, svgs }; kept until the file or
// the settings change.
// Each part is made once: the report with every finding (--all) apart from the one without.
function partkey(entry, which, form) {
  return `${which} ${form}${which === 'report' && entry.reportall ? ' all' : ''}`;
}

function part(entry, which, form) {
  const all = which === 'report' && Boolean(entry.reportall);
  const key = partkey(entry, which, form);
  if (!entry.parts.has(key)) {
    const report = which === 'report';
    const song = entry.kind === 'song' ? entry.file : entry.pair;
    const made = ask({
      task: 'part',
      file: entry.kind === 'song' ? entry.output : entry.file,
      name: entry.outputname,
      song: report ? song : null,
      songname: report ? song.name : '',
      maxdur: entry.options.maxdur,
      json: form === 'json',
      svg: form === 'svg',
      all,
    }).then(({ part: made }) => made);
    made.catch(() => entry.parts.delete(key));
    entry.parts.set(key, made);
  }
  return entry.parts.get(key);
}

// Fills a fold's text once, when it is first opened; null when it was filled before, or the
// file changed meanwhile.
async function filltext(entry, selector, which, form) {
  const pre = entry.view.querySelector(selector);
  if (pre.dataset.filled) return null;
  pre.dataset.filled = 'filling';
  const made = part(entry, which, form);
  try {
    const { out } = await made;
    if (entry.parts.get(partkey(entry, which, form)) !== made) return null;
    if (which === 'report') filltable(pre, out);
    else pre.textContent = out;
    pre.dataset.filled = 'yes';
    return made;
  } catch (error) {
    pre.textContent = error.message;
    delete pre.dataset.filled;
    return null;
  }
}

function showlistingtext(entry) {
  filltext(entry, '.listing-text', 'listing', 'text');
}

// The report's text with its channel tables kept as tables: each scrolls sideways in its own
// box on a narrow screen, where the sentences wrap.
function filltable(pre, text) {
  const lines = text.split('\n');
  const nodes = [];
  let table = null;
  const istable = (line) => /^  channel  notes/.test(line) || (table !== null && /^\s+\d+\s+\d+/.test(line));
  for (const [index, line] of lines.entries()) {
    const last = index === lines.length - 1;
    if (istable(line)) {
      if (table === null) {
        table = document.createElement('span');
        table.className = 'report-table';
        // A box that may scroll sideways takes the keyboard's focus, to be scrolled by it.
        table.tabIndex = 0;
        table.setAttribute('role', 'group');
        table.setAttribute('aria-label', 'Channel table');
        nodes.push(table);
      } else {
        table.append('\n');
      }
      table.append(line);
      if (!last) {
        const next = lines[index + 1];
        if (!/^\s+\d+\s+\d+/.test(next)) { nodes.push('\n'); table = null; }
      }
      continue;
    }
    table = null;
    nodes.push(last ? line : `${line}\n`);
  }
  pre.replaceChildren(...nodes);
}

async function showreporttext(entry) {
  const made = await filltext(entry, '.report-text', 'report', 'svg');
  if (made) showpicture(entry);
}

// The pictures, one per song: a choice of song when there are several, each with what its
// report found.
function showsongchoice(entry) {
  const { view, report } = entry;
  const choice = view.querySelector('.picture-song');
  choice.replaceChildren(...report.songfindings.map((count, index) => new Option(
    `song ${index + 1}: ${count === 0 ? 'plays alike' : counted(count, 'finding')}`, String(index + 1))));
  const several = report.songfindings.length > 1;
  view.querySelector('.picture-choice').hidden = !several;
  view.querySelector('.report-details .fold-toggle').textContent = `Full report and picture${several ? 's' : ''}`;
  labelpicturedownload(entry);
}

function labelpicturedownload(entry) {
  const songs = entry.report?.songfindings.length ?? 1;
  entry.view.querySelector('.part[data-form="svg"]').textContent =
    songs > 1 ? `picture of song ${chosensong(entry)} (SVG)` : 'picture (SVG)';
}

// The song whose picture the card shows and downloads, from 1.
function chosensong(entry) {
  return Number(entry.view.querySelector('.picture-song').value) || 1;
}

const svgnamespace = 'http://www.w3.org/2000/svg';

// The chosen song's picture, drawn in the page itself, so that each finding's words show on
// hover, at its own size in a box that scrolls. Only the chosen one is read into the page, and
// only once its fold is open: a picture is up to 2,000 elements.
async function showpicture(entry) {
  const { view } = entry;
  const figure = view.querySelector('.picture');
  if (!isopen(view.querySelector('.report-details'))) return;
  const made = entry.parts.get('report svg');
  if (!made) return;
  const song = chosensong(entry);
  const { svgs } = await made.catch(() => ({ svgs: [] })); // the fold says why
  if (entry.parts.get('report svg') !== made || chosensong(entry) !== song) return;
  const box = view.querySelector('.picture-box');
  const drawn = svgs[song - 1] ? new DOMParser().parseFromString(svgs[song - 1], 'image/svg+xml') : null;
  const picture = drawn?.documentElement;
  if (picture?.namespaceURI !== svgnamespace || drawn.querySelector('parsererror')) {
    figure.hidden = true;
    box.replaceChildren();
    figure.dataset.drawn = 'none';
    return;
  }
  box.replaceChildren(document.adoptNode(picture));
  box.dataset.song = String(song);
  const songname = entry.kind === 'song' ? entry.file.name : entry.pair.name;
  box.setAttribute('aria-label', `Piano roll of song ${song} of ${svgs.length} in ${songname} and ${entry.outputname}` +
    (entry.report?.songfindings[song - 1] > 0 ? ', with each difference marked' : ''));
  showchanges(entry, song);
  figure.dataset.drawn = String(song);
  figure.hidden = false;
}

const changewords = {
  edit: (change) => `Change ${change.number}`,
  cannot: (change) => `Cannot play ${change.number}`,
  faithful: () => 'Or convert with --faithful',
};
const sentence = (text) => text.charAt(0).toUpperCase() + text.slice(1);

// The changes the song has findings of, beside its picture, as the report lists them: each a
// button that marks where it arises in the picture.
function showchanges(entry, song) {
  const { view } = entry;
  const changes = (entry.report?.changes ?? []).filter((change) => change.findings[song]);
  const list = view.querySelector('.change-list');
  list.replaceChildren(...changes.map((change) => {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'change';
    button.setAttribute('aria-pressed', 'false');
    button.dataset.kind = change.kind;
    button.dataset.number = String(change.number);
    const name = document.createElement('strong');
    name.textContent = changewords[change.kind](change);
    const words = change.kind === 'faithful'
      ? `it keeps the timing of change${change.keeps.length === 1 ? '' : 's'} ${change.keeps.join(', ')}`
      : sentence(change.text);
    button.append(name, `: ${words}`);
    item.append(button);
    if (change.advice) {
      const advice = document.createElement('p');
      advice.className = 'change-advice';
      advice.textContent = `What to do: ${change.advice}`;
      item.append(advice);
    }
    return item;
  }));
  view.querySelector('.changes-title').textContent = changes.length > 0
    ? `${counted(changes.length, 'change')} in song ${song}, each marked in the picture when chosen:`
    : '';
  view.querySelector('.change-note').textContent = '';
  view.querySelector('.picture-changes').hidden = changes.length === 0;
}

// The findings a mark of the picture stands for, from its data-findings ("2 5-7").
function findingsof(mark) {
  const numbers = [];
  for (const part of (mark.dataset.findings ?? '').split(' ').filter(Boolean)) {
    const [first, last] = part.split('-').map(Number);
    for (let n = first; n <= (last ?? first); ++n) numbers.push(n);
  }
  return numbers;
}

// Marks every place of the chosen change in the picture, and brings the first into view;
// choosing it again takes the marks away.
function choosechange(entry, button) {
  const { view } = entry;
  const chosen = button.getAttribute('aria-pressed') !== 'true';
  for (const other of view.querySelectorAll('.change')) {
    other.setAttribute('aria-pressed', String(other === button && chosen));
  }
  const change = entry.report?.changes.find((c) => c.kind === button.dataset.kind
    && String(c.number) === button.dataset.number);
  const wanted = new Set(chosen && change ? change.findings[chosensong(entry)] ?? [] : []);
  const found = new Set();
  const marks = [];
  for (const mark of view.querySelectorAll('.picture-box circle[data-findings]')) {
    const mine = findingsof(mark).filter((n) => wanted.has(n));
    for (const n of mine) found.add(n);
    mark.classList.toggle('chosen', mine.length > 0);
    if (mine.length > 0) marks.push(mark);
  }
  const unmarked = wanted.size - found.size;
  view.querySelector('.change-note').textContent = !chosen ? '' :
    `${button.querySelector('strong').textContent}: ${counted(marks.length, 'place')} marked` +
    (unmarked > 0 ? `; ${counted(unmarked, 'finding')} of it past the marks drawn` : '');
  // Once the note above the picture has moved it to where it stays.
  marks[0]?.scrollIntoView({ block: 'nearest', inline: 'center' });
}

// The name px2info --svg gives the picture of this song: name.svg for a file of one song,
// name-N.svg for song N of several.
function picturename(entry, song, songs) {
  return `${entry.outputname}${songs > 1 ? `-${song}` : ''}.svg`;
}

const partnames = {
  listing: { text: '.listing.txt', json: '.listing.json' },
  report: { text: '.report.txt', json: '.report.json' },
};
const parttypes = { text: 'text/plain', json: 'application/json' };

function save(url, name) {
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

async function downloadpart(entry, button) {
  const { part: which, form } = button.dataset;
  const song = chosensong(entry);
  const name = form === 'svg' ? picturename(entry, song, entry.report?.songfindings.length ?? 1)
    : entry.outputname + partnames[which][form];
  try {
    // The pictures come with the report's text, as the fold shows them.
    const made = await part(entry, which, form === 'text' && which === 'report' ? 'svg' : form);
    if (form === 'svg') {
      if (!made.svgs[song - 1]) throw new Error('there is no picture of this song');
      made.urls ??= [];
      made.urls[song - 1] ??= keepurl(entry, new Blob([made.svgs[song - 1]], { type: 'image/svg+xml' }));
      save(made.urls[song - 1], name);
    } else {
      save(keepurl(entry, new Blob([made.out], { type: parttypes[form] })), name);
    }
  } catch (error) {
    zipnote.textContent = `${name} could not be made: ${error.message}`;
  }
}

// The names the outputs are saved under, one each: those of the archive, so that two songs of
// the same stem (tune.kvs, tune.sng) download as tune.px2 and tune (2).px2 there and one by one.
function savenames() {
  const converted = entries.filter((entry) => entry.output);
  const unique = uniquenames(converted.map((entry) => entry.outputname));
  return new Map(converted.map((entry, index) => [entry, unique[index]]));
}

// Only the links whose name changes are written: a card left as it was costs no style or
// layout, however long the list.
function nameoutputs() {
  for (const [entry, name] of savenames()) {
    if (!entry.view || entry.linkname === name) continue;
    const link = entry.view.querySelector('.download');
    link.download = name;
    link.textContent = `Download ${name}`;
    entry.linkname = name;
  }
}

// Every output of the list in one archive, each under its song's name.
let zipping = false;
async function downloadeverything() {
  const converted = entries.filter((entry) => entry.output);
  if (converted.length === 0) return;
  if (zipping) return;
  const names = savenames();
  const wantednames = converted.map((entry) => names.get(entry));
  // The button stays enabled, and so keeps the focus, while the archive is made.
  zipping = true;
  downloadall.setAttribute('aria-busy', 'true');
  zipnote.textContent = '';
  try {
    const { zip } = await ask({
      task: 'zip',
      entries: converted.map((entry, index) => ({ name: wantednames[index], input: entry.output })),
    });
    const url = URL.createObjectURL(zip);
    save(url, `${chosenprogram()}-outputs.zip`);
    // The archive is kept only until it is saved: the next one is made anew.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  } catch (error) {
    zipnote.textContent = `The archive could not be made: ${error.message}`;
  } finally {
    zipping = false;
    downloadall.removeAttribute('aria-busy');
    showsummary();
  }
}

function failall() {
  for (const [id, entry] of wanted) showresult(entry, { id, last: true, error: workerfailure });
  for (const entry of queue) showresult(entry, { last: false, error: workerfailure });
  queue.length = 0;
  for (const { reject } of waiting.values()) reject(new Error(workerfailure));
  waiting.clear();
  running = null;
  showsummary();
}

// The groups of the list, as its filters name them: songs that play like the file made from
// them, those that play differently, those not converted, and converted files checked alone.
const groupwords = {
  alike: 'play alike',
  different: 'play differently',
  failed: 'not converted',
  alone: 'checked alone',
};
let shown = null; // the group the list is filtered to, or null for all

function groupof(entry) {
  const { view } = entry;
  if (!view) return null;
  if (view.dataset.state === 'failed') return 'failed';
  const compared = !view.querySelector('.differences').hidden;
  const kind = view.querySelector('.verdict').dataset.kind;
  if (compared && kind === 'same') return 'alike';
  if (compared && kind === 'different') return 'different';
  if (view.dataset.state === 'checked' && !compared) return 'alone';
  return null;
}

// Counts each group, each a filter of the list; hides what the filter leaves out.
function showgroups() {
  const counts = { alike: 0, different: 0, failed: 0, alone: 0 };
  const groups = new Map();
  for (const entry of entries) {
    const group = groupof(entry);
    groups.set(entry, group);
    if (group) counts[group] += 1;
  }
  if (shown && counts[shown] === 0) shown = null;
  for (const button of filterbuttons) {
    const { group } = button.dataset;
    button.textContent = `${counts[group]} ${groupwords[group]}`;
    button.hidden = counts[group] === 0;
    button.setAttribute('aria-pressed', String(shown === group));
  }
  listtools.hidden = entries.length === 0;
  for (const [entry, group] of groups) {
    if (entry.view) entry.view.hidden = shown !== null && group !== shown;
  }
}

// The list in the order chosen: as added, by group (in the filters' order), or by name.
function sortlist() {
  const order = Object.keys(groupwords);
  const key = {
    added: () => 0,
    group: (entry) => { const g = groupof(entry); return g === null ? order.length : order.indexOf(g); },
    name: () => 0,
  }[sortchoice.value] ?? (() => 0);
  const sorted = entries.map((entry, index) => ({ entry, index })).sort((a, b) =>
    (sortchoice.value === 'name'
      ? a.entry.file.name.localeCompare(b.entry.file.name, 'en')
      : key(a.entry) - key(b.entry)) || a.index - b.index);
  const views = sorted.map(({ entry }) => entry.view).filter(Boolean);
  resultlist.replaceChildren();
  for (let at = 0; at < views.length; at += blocksize) newblock().append(...views.slice(at, at + blocksize));
}

for (const button of filterbuttons) {
  button.addEventListener('click', () => {
    shown = shown === button.dataset.group ? null : button.dataset.group;
    showgroups();
  });
}
sortchoice.addEventListener('change', sortlist);

function showsummary() {
  const count = (state) => entries.filter((entry) => entry.view?.dataset.state === state).length;
  const files = (n) => `${n} file${n === 1 ? '' : 's'}`;
  const busy = batch.total > 0 && (queue.length > 0 || running !== null);
  progress.hidden = !busy;
  batchactions.hidden = entries.length === 0;
  downloadall.disabled = busy || !entries.some((entry) => entry.output);
  if (workerfailure) {
    summary.textContent = workerfailure;
  } else if (entries.length === 0) {
    summary.textContent = '';
  } else if (busy) {
    progress.max = batch.total;
    progress.value = batch.done;
    summary.textContent = `Converting ${files(entries.length)}… ${batch.done} of ${batch.total} done`;
  } else {
    const failed = count('failed');
    const checked = count('checked');
    summary.textContent = `${files(entries.length)}: ${count('converted')} converted` +
      (failed > 0 ? `, ${failed} not converted` : '') +
      (checked > 0 ? `, ${checked} checked` : '') + '.';
  }
  if (!busy) {
    showgroups();
    if (sortchoice.value !== 'added') sortlist();
  } else {
    listtools.hidden = true;
  }
}

// Typing a number converts again once the typing pauses, not on every digit.
let typingtimer = 0;
maxdurfield.addEventListener('input', () => {
  shownote();
  clearTimeout(typingtimer);
  typingtimer = setTimeout(convertall, 300);
});
maxdurfield.addEventListener('change', () => {
  clearTimeout(typingtimer);
  convertall();
});
// The output and the timing convert at once; maxdur has its own handlers above.
settings.addEventListener('change', (event) => {
  if (event.target === maxdurfield) return;
  shownote();
  convertall();
});
settings.addEventListener('submit', (event) => event.preventDefault());
settings.addEventListener('input', showsettingssummary);
settings.addEventListener('change', showsettingssummary);
showsettingssummary();
document.getElementById('defaults').addEventListener('click', () => {
  resetsettings();
  showsettingssummary();
  shownote();
  convertall();
});

downloadall.addEventListener('click', downloadeverything);
clearall.addEventListener('click', clear);

dropzone.addEventListener('click', () => picker.click());
picker.addEventListener('change', () => {
  const files = [...picker.files];
  picker.value = ''; // choosing the same files again converts them again
  if (files.length > 0) addfiles(files);
});

// Files may be dropped anywhere on the page; the drop zone shows that they will be taken.
let dragdepth = 0;
const carriesfiles = (event) => event.dataTransfer?.types.includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!carriesfiles(event)) return;
  dragdepth += 1;
  dropzone.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  dragdepth = Math.max(0, dragdepth - 1);
  if (dragdepth === 0) dropzone.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => {
  if (!carriesfiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
  if (!carriesfiles(event)) return;
  event.preventDefault();
  dragdepth = 0;
  dropzone.classList.remove('dragging');
  const files = [...event.dataTransfer.files];
  if (files.length > 0) addfiles(files);
});

convertedwith = JSON.stringify(formsettings(settings));
shownote();
showsummary();

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('./sw.js').catch(() => {}); // the page works without it
}
