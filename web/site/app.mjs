// The page: the chosen files, the settings, and one result per file: the conversion, and then
// the listing of what it wrote and how that plays against the song. The worker does all of it;
// this side only sends requests and shows replies, so the page stays responsive.

import { outputfilename, programs } from './outputs.mjs';

const settings = document.getElementById('settings');
const maxdurfield = document.getElementById('maxdur');
const maxdurnote = document.getElementById('maxdur-note');
const picker = document.getElementById('songs');
const dropzone = document.getElementById('dropzone');
const summary = document.getElementById('summary');
const resultlist = document.getElementById('results');
const resulttemplate = document.getElementById('result-template');

// Until the module says otherwise, the limits the page states.
const limits = { defaultMaxdur: 65, kv2px2: 65, kv2px2src: 66 };

// One entry per chosen file: { file, view, url, pictureurl }.
let songs = [];
// Raised whenever the files or settings change; replies to an older round are dropped.
let round = 0;
let nextid = 1;
// request id -> { song, round, program, maxdur, converted }; a converted file's request stays
// until its inspection arrives.
const pending = new Map();
let workerfailure = null; // why the worker stopped, once it has

const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
worker.onmessage = ({ data }) => {
  if (data.limits) showlimits(data.limits);
  else if (data.inspection) showinspection(data);
  else showreply(data);
};
worker.onerror = (event) => {
  event.preventDefault();
  workerfailure = `The converter could not be started${event.message ? `: ${event.message}` : ''}`;
  failpending();
};

function chosenprogram() {
  return new FormData(settings).get('program');
}

// What the user typed, as a number; NaN when the field holds none, and the converter then
// takes the default, as the programs do without a maxdur argument.
function chosenmaxdur() {
  return maxdurfield.valueAsNumber;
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

function newview(song, index) {
  const view = resulttemplate.content.firstElementChild.cloneNode(true);
  const id = `song-${index + 1}`;
  view.id = id;
  view.querySelector('.songname').textContent = song.file.name;
  view.querySelector('.log').setAttribute('aria-label', `Log of ${song.file.name}`);
  for (const [panel, title, text, label] of [
    ['.listing', '.listing-title', '.listing-text', 'Listing'],
    ['.differences', '.differences-title', '.report-text', 'Fidelity report'],
  ]) {
    const section = view.querySelector(panel);
    section.id = `${id}-${panel.slice(1)}`;
    view.querySelector(title).id = `${section.id}-title`;
    section.setAttribute('aria-labelledby', `${section.id}-title`);
    view.querySelector(text).setAttribute('aria-label', `${label} of ${song.file.name}`);
  }
  return view;
}

function setsongs(files) {
  for (const song of songs) dropdownload(song);
  songs = files.map((file) => ({ file, view: null, url: null, pictureurl: null }));
  resultlist.replaceChildren(...songs.map((song, index) => (song.view = newview(song, index))));
  convertall();
}

function convertall() {
  round += 1;
  pending.clear(); // what is still on its way belongs to older settings
  const program = chosenprogram();
  const maxdur = chosenmaxdur();
  for (const song of songs) {
    showpending(song);
    const id = nextid++;
    pending.set(id, { song, round, program, maxdur, converted: false });
    worker.postMessage({ id, round, file: song.file, program, maxdur });
  }
  showsummary();
  if (workerfailure) failpending();
}

function showpending(song) {
  song.view.dataset.state = 'converting';
  song.view.querySelector('.outcome').textContent = 'Converting…';
  hideinspection(song, 'none');
}

function dropdownload(song) {
  if (song.url) URL.revokeObjectURL(song.url);
  song.url = null;
  if (song.pictureurl) URL.revokeObjectURL(song.pictureurl);
  song.pictureurl = null;
}

function showreply(reply) {
  const request = pending.get(reply.id);
  if (!request || request.round !== round) return;
  const { song, program, maxdur } = request;
  const { view } = song;
  dropdownload(song);
  view.dataset.program = program;
  view.dataset.maxdur = String(maxdur);
  const log = reply.error === undefined ? reply.log : '';
  view.querySelector('.log').textContent = log;
  const outcome = view.querySelector('.outcome');
  const link = view.querySelector('.download');
  const converted = reply.error === undefined && reply.status === 0;
  view.querySelector('.download-row').hidden = !converted;
  if (converted) {
    const name = outputfilename(song.file.name, program);
    song.url = URL.createObjectURL(new Blob([reply.output], { type: programs[program].type }));
    link.href = song.url;
    link.download = name;
    link.textContent = `Download ${name}`;
    outcome.textContent = `Converted: ${name}, ${reply.output.byteLength.toLocaleString('en')} bytes`;
  } else {
    link.removeAttribute('href');
    // A failed run ends with the one fatal message.
    const message = reply.error ?? log.trimEnd().split('\n').pop();
    outcome.textContent = `Not converted: ${message}`;
  }
  view.dataset.state = converted ? 'converted' : 'failed';
  // A file that converted is looked at next; a failed one has nothing to look at.
  request.converted = converted;
  if (!converted) pending.delete(reply.id);
  hideinspection(song, converted ? 'pending' : 'none');
  showsummary();
}

// state: 'none' (nothing to show), 'pending' (on its way), 'done', 'failed'.
function hideinspection(song, state) {
  const { view } = song;
  view.dataset.inspection = state;
  view.querySelector('.listing').hidden = true;
  view.querySelector('.differences').hidden = true;
  if (song.pictureurl) URL.revokeObjectURL(song.pictureurl);
  song.pictureurl = null;
}

const lastline = (text) => text.trimEnd().split('\n').pop();
const firstline = (text) => text.trimStart().split('\n')[0];

function showinspection({ id, inspection }) {
  const request = pending.get(id);
  pending.delete(id);
  if (!request || request.round !== round) return;
  const { song, program } = request;
  if (inspection.error !== undefined) {
    hideinspection(song, 'failed');
    showverdict(song.view, 'trouble', `Not compared with the song: ${inspection.error}`);
    song.view.querySelector('.differences').hidden = false;
    return;
  }
  const name = outputfilename(song.file.name, program);
  showlisting(song.view, name, inspection.listing);
  showdifferences(song, name, inspection.report);
  song.view.dataset.inspection = 'done';
}

// px2info FILE: the whole listing, folded away, with a word on anything but a sound file.
function showlisting(view, name, listing) {
  const note = view.querySelector('.listing-note');
  note.hidden = listing.status === 0;
  note.textContent = listing.status === 1
    ? `The validator has findings in ${name}; they end the listing.`
    : lastline(listing.err);
  view.querySelector('.listing .listing-text').textContent = listing.out;
  view.querySelector('.listing summary').textContent = `Listing of ${name}`;
  view.querySelector('.listing details').hidden = listing.status > 1;
  view.querySelector('.listing').hidden = false;
}

function showverdict(view, kind, text) {
  const verdict = view.querySelector('.verdict');
  verdict.dataset.kind = kind;
  verdict.textContent = text;
}

// The report's verdict, "FILE plays differently from SONG: 54 findings in 2 of 2 songs.", as a
// sentence for the page.
function differencesummary(out) {
  const found = /: (\d+) findings? in (\d+) of (\d+) songs?\.$/m.exec(firstline(out));
  if (!found) return firstline(out);
  const [, places, songcount, of] = found.map(Number);
  return `Plays differently in ${places} place${places === 1 ? '' : 's'}` +
    (of > 1 ? `, in ${songcount} of ${of} songs` : '');
}

// px2info --source SONG --maxdur N FILE: one line to read at once, the picture, and the whole
// report folded away.
function showdifferences(song, name, report) {
  const { view } = song;
  const compared = report.status < 2;
  if (report.status === 0) showverdict(view, 'same', 'Plays like the source song');
  else if (report.status === 1) showverdict(view, 'different', differencesummary(report.out));
  else showverdict(view, 'trouble', lastline(report.err));
  view.querySelector('.report-text').textContent = report.out;
  view.querySelector('.report-details').hidden = !compared;

  const picture = view.querySelector('.picture');
  picture.hidden = !(compared && report.svg);
  if (!picture.hidden) {
    song.pictureurl = URL.createObjectURL(new Blob([report.svg], { type: 'image/svg+xml' }));
    const image = picture.querySelector('img');
    image.src = song.pictureurl;
    image.alt = `Piano roll of every song of ${song.file.name} and ${name}, one above the other` +
      (report.status === 1 ? ', with each difference marked' : '');
    picture.querySelector('.picture-link').href = song.pictureurl;
  }
  view.querySelector('.differences').hidden = false;
}

function failpending() {
  for (const [id, request] of pending) {
    if (request.round !== round) continue;
    if (request.converted) showinspection({ id, inspection: { error: workerfailure } });
    else showreply({ id, error: workerfailure });
  }
  pending.clear();
  summary.textContent = workerfailure;
}

function showsummary() {
  const count = (state) => songs.filter((song) => song.view.dataset.state === state).length;
  const files = (n) => `${n} file${n === 1 ? '' : 's'}`;
  if (songs.length === 0) {
    summary.textContent = '';
  } else if (count('converting') > 0) {
    summary.textContent = `Converting ${files(songs.length)}…`;
  } else {
    const failed = count('failed');
    summary.textContent = `${files(songs.length)}: ${count('converted')} converted` +
      (failed > 0 ? `, ${failed} not converted` : '') + '.';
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
settings.addEventListener('change', (event) => {
  if (event.target.name !== 'program') return;
  shownote();
  convertall();
});
settings.addEventListener('submit', (event) => event.preventDefault());

dropzone.addEventListener('click', () => picker.click());
picker.addEventListener('change', () => {
  const files = [...picker.files];
  picker.value = ''; // choosing the same files again converts them again
  if (files.length > 0) setsongs(files);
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
  if (files.length > 0) setsongs(files);
});

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('./sw.js').catch(() => {}); // the page works without it
}
