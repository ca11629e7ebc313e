// Hearing a converted song: each compared card gets a panel that plays the song as the source
// tracker plays it and the file as the target player does, switches between them at the same
// place (A/B), plays the song and then the file around each change and finding of the report,
// and saves both renders as the WAV files px2info --wav writes. app.mjs calls showlisten when a
// card's report arrives and forgetlisten when the card's results go.
//
// The renders come from a worker of their own (worker.mjs, a second one), so that a batch
// being converted does not hold up the sound, and the WAV files from a third, so that saving a
// long one does not starve what plays. A play asks for its samples a stretch at a time, a short
// one first so that the sound starts at once, and keeps three seconds scheduled ahead in Web
// Audio (one AudioBufferSourceNode per stretch, on the AudioContext's clock). Where a play
// starts past the song's first two seconds, the module settles the chip on the two seconds
// before it (see binding.cpp): the sound is the render's, the samples not exactly its. The
// panel's data says what plays (data-playing: 'song', 'file' or ''; data-position: the frame
// heard now; data-from and data-to: the stretch; data-waited: the milliseconds from the last
// click to its first samples), for the page's tests.

const framerate = 50;
const samplerate = 44100;
const around = 2 * framerate; // a place is heard from 2 s before to 2 s after
const longestplace = 10 * framerate; // of a place's own frames, at most 10 s are heard
const firststretch = 10; // frames asked for first: the sound starts after so little
const stretch = 25;
const ahead = 3; // seconds scheduled ahead

const sidewords = { song: 'song', file: 'file' };
const otherside = (side) => (side === 'song' ? 'file' : 'song');

// A worker's answers by task id, as promises.
function helper() {
  let worker = null;
  let nextid = 1;
  const waiting = new Map();
  return (message) => {
    if (!worker) {
      worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
      worker.onmessage = ({ data }) => {
        const asked = waiting.get(data.id);
        if (!asked) return; // the module's limits, which this worker's tasks need not
        waiting.delete(data.id);
        if (data.error !== undefined) asked.reject(new Error(data.error));
        else asked.resolve(data);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        for (const asked of waiting.values()) asked.reject(new Error(event.message || 'the player stopped'));
        waiting.clear();
        worker = null;
      };
    }
    const id = nextid++;
    return new Promise((resolve, reject) => {
      waiting.set(id, { resolve, reject });
      worker.postMessage({ id, ...message });
    });
  };
}

const player = helper();
const saver = helper();

let audio = null; // the AudioContext, made at the first play (a click)
let playback = null; // what plays now, of one panel
let streams = 0;
let panels = 0;

const clock = (frames) => {
  const seconds = Math.max(0, frames) / framerate;
  return `${Math.floor(seconds / 60)}:${(seconds % 60).toFixed(1).padStart(4, '0')}`;
};

// The name px2info --wav OUT gives a render, with OUT the file's name and .wav after it, as the
// page names the pictures: name-song.wav for a file of one song, name-N-song.wav for song N.
export function wavname(outputname, song, songs, side) {
  return `${outputname}${songs > 1 ? `-${song}` : ''}-${side}.wav`;
}

function element(tag, properties = {}, ...children) {
  const made = Object.assign(document.createElement(tag), properties);
  made.append(...children);
  return made;
}

function button(text, properties = {}) {
  return element('button', { type: 'button', className: 'plain', textContent: text, ...properties });
}

// The card's panel, made once the worker has read the file and song: their songs and how long
// each side plays.
export async function showlisten(entry, { file, song, songname, outputname, report }) {
  forgetlisten(entry);
  const listen = {
    key: `listen-${++panels}`, file, song, songname, outputname, urls: [],
    panel: element('section', { className: 'listen' }),
  };
  entry.listen = listen;
  const { panel } = listen;
  panel.dataset.playing = '';
  panel.dataset.ready = 'no';
  entry.view.querySelector('.verdict').after(panel);
  let sound;
  try {
    ({ sound } = await player({ task: 'sound', ...source(listen) }));
  } catch (error) {
    if (entry.listen === listen) panel.replaceChildren(element('p', { className: 'hint note', textContent: `Cannot be played: ${error.message}` }));
    return;
  }
  if (entry.listen !== listen) return;
  listen.sides = sound.sides;
  listen.songs = sound.songs;
  build(listen, entry.view.querySelector('.songname').id, report?.places ?? { findings: [], changes: [] });
  panel.dataset.ready = 'yes';
}

const source = ({ key, file, song, songname }) => ({ key, file, song, songname });

export function forgetlisten(entry) {
  const { listen } = entry;
  if (!listen) return;
  if (playback?.listen === listen) stop();
  for (const url of listen.urls) URL.revokeObjectURL(url);
  listen.panel.remove();
  entry.listen = null;
}

function build(listen, nameid, places) {
  const { panel, songs } = listen;
  const id = `${listen.key}-title`;
  panel.setAttribute('aria-labelledby', `${id} ${nameid}`);
  const title = element('h4', { id, className: 'listen-title', textContent: 'Listen' });
  const choice = element('select', { className: 'listen-song' });
  for (let s = 1; s <= songs; ++s) choice.append(new Option(`song ${s}`, String(s)));
  const position = element('input', {
    type: 'range', className: 'listen-seek', min: '0', step: '1', value: '0',
  });
  const time = element('span', { className: 'listen-time' });
  const play = {
    song: button('Play the song', { className: 'plain listen-play' }),
    file: button('Play the file', { className: 'plain listen-play' }),
  };
  const flip = button('A/B: switch to the file', { className: 'plain listen-switch', disabled: true });
  flip.setAttribute('aria-pressed', 'false');
  const halt = button('Stop', { className: 'plain listen-stop', disabled: true });
  const saves = element('p', { className: 'parts listen-saves' },
    element('span', { className: 'parts-title', textContent: 'Download the sound (WAV):' }));
  const note = element('p', { className: 'hint note listen-note' });
  note.setAttribute('aria-live', 'polite');
  Object.assign(listen, { choice, position, time, play, flip, halt, saves, note });

  panel.replaceChildren(title,
    element('p', { className: 'listen-controls' },
      ...(songs > 1 ? [element('label', {}, 'Song ', choice), ' '] : []),
      play.song, ' ', play.file, ' ', flip, ' ', halt),
    element('p', { className: 'listen-where' }, element('label', {}, 'Position ', position), ' ', time),
    saves, note);
  for (const side of ['song', 'file']) {
    play[side].dataset.side = side;
    play[side].addEventListener('click', () => start(listen, side, Number(position.value)));
  }
  flip.addEventListener('click', () => switchside(listen));
  halt.addEventListener('click', stop);
  choice.addEventListener('change', () => {
    if (playback?.listen === listen) stop();
    position.value = '0';
    showsong(listen);
  });
  position.addEventListener('input', () => showtime(listen, Number(position.value)));
  position.addEventListener('change', () => {
    if (playback?.listen === listen) start(listen, playback.side, Number(position.value));
  });
  showsong(listen);
  if (places.findings.length || places.changes.length) panel.append(placelist(listen, places));
}

const chosen = (listen) => Number(listen.choice.value) || 1;

// The chosen song's buttons: a side it lacks cannot be played or saved.
function showsong(listen) {
  const s = chosen(listen);
  const sides = listen.sides[s - 1];
  const longest = Math.max(sides.song?.frames ?? 0, sides.file?.frames ?? 0);
  listen.position.max = String(Math.max(longest - 1, 0));
  listen.position.setAttribute('aria-label', `Position in song ${s}`);
  for (const side of ['song', 'file']) {
    listen.play[side].disabled = !sides[side];
    listen.play[side].setAttribute('aria-label', `Play the ${sidewords[side]}, song ${s} of ${listen.songs}`);
  }
  listen.saves.replaceChildren(listen.saves.firstChild);
  for (const side of ['song', 'file']) {
    const info = sides[side];
    if (!info) continue;
    const name = wavname(listen.outputname, s, listen.songs, side);
    const save = button(name, { className: 'plain listen-wav' });
    save.dataset.side = side;
    save.addEventListener('click', () => savewav(listen, s, side, name, save));
    listen.saves.append(' ', save);
    if (info.played > info.frames) {
      listen.saves.append(` (the first ten minutes of ${clock(info.played)})`);
    }
  }
  showtime(listen, Number(listen.position.value));
}

function showtime(listen, frame) {
  const sides = listen.sides[chosen(listen) - 1];
  const side = playback?.listen === listen ? playback.side : (sides.song ? 'song' : 'file');
  const text = `${clock(frame)} of ${clock(sides[side]?.frames ?? 0)}`;
  listen.time.textContent = text;
  listen.position.setAttribute('aria-valuetext', text);
}

// The report's changes and findings, each with its "listen".
function placelist(listen, { findings, changes }) {
  const list = element('ul', { className: 'listen-places' });
  const kinds = { edit: 'Change', faithful: 'Timing change', cannot: 'Cannot play' };
  const add = (label, place) => {
    const listenbutton = button('listen', { className: 'plain listen-at' });
    listenbutton.setAttribute('aria-label', `Listen to ${label}: the song, then the file`);
    Object.assign(listenbutton.dataset, { song: String(place.song), first: String(place.first), last: String(place.last) });
    listenbutton.addEventListener('click', () => listenat(listen, place));
    list.append(element('li', {}, listenbutton, ` ${label}, song ${place.song} at ${clock(place.first)}: ${place.text}`));
  };
  for (const change of changes) add(`${kinds[change.kind] ?? 'Change'} ${change.number}`, change);
  for (const finding of findings) add(`finding ${finding.number}`, finding);
  // Folded at first by a button of its own (a fold of the card's kind is one of the report's).
  list.id = `${listen.key}-places`;
  list.hidden = true;
  const unfold = button('Listen where they differ', { className: 'plain listen-unfold' });
  unfold.setAttribute('aria-expanded', 'false');
  unfold.setAttribute('aria-controls', list.id);
  unfold.addEventListener('click', () => {
    list.hidden = !list.hidden;
    unfold.setAttribute('aria-expanded', String(!list.hidden));
  });
  return element('div', { className: 'listen-where-differ' }, element('p', {}, unfold), list);
}

// The stretch around a place, on one side: from two seconds before its first frame to two
// seconds after its last, at most ten seconds of its own.
function stretchof(listen, place, side) {
  const frames = listen.sides[place.song - 1]?.[side]?.frames ?? 0;
  const from = Math.min(Math.max(place.first - around, 0), frames);
  const to = Math.min(Math.min(place.last, place.first + longestplace) + around, frames);
  return { from, to };
}

function listenat(listen, place) {
  listen.choice.value = String(place.song);
  showsong(listen);
  const sides = listen.sides[place.song - 1];
  const file = () => {
    if (!sides.file) return;
    const { from, to } = stretchof(listen, place, 'file');
    play(listen, place.song, 'file', from, to);
  };
  if (!sides.song) {
    file();
    return;
  }
  const { from, to } = stretchof(listen, place, 'song');
  play(listen, place.song, 'song', from, to, file);
}

function start(listen, side, from) {
  const s = chosen(listen);
  const frames = listen.sides[s - 1][side]?.frames ?? 0;
  play(listen, s, side, Math.min(from, Math.max(frames - 1, 0)), frames);
}

// A/B: the other side from the frame heard now, to the same end.
function switchside(listen) {
  const now = playback;
  if (now?.listen !== listen) return;
  const side = otherside(now.side);
  const frames = listen.sides[now.song - 1][side]?.frames ?? 0;
  if (!frames) return;
  const at = Math.min(heard(now), frames - 1);
  play(listen, now.song, side, at, Math.min(now.to, frames), now.then);
}

function play(listen, song, side, from, to, then = null) {
  stop();
  if (!audio) {
    audio = new AudioContext();
    audio.addEventListener('statechange', () => {
      if (playback && audio.state === 'running') playback.listen.note.textContent = '';
    });
  }
  // A context the browser holds back (no sound output, or none allowed yet) starts suspended.
  if (audio.state === 'suspended') audio.resume().catch(() => {});
  const now = {
    listen, song, side, from, to, then, next: from, stream: ++streams, start: null,
    sources: new Set(), asking: false, drawing: 0, asked: performance.now(),
  };
  playback = now;
  listen.note.textContent = audio.state === 'running' ? '' : 'Waiting for the browser\'s sound output…';
  Object.assign(listen.panel.dataset, {
    playing: side, song: String(song), from: String(from), to: String(to), position: String(from),
  });
  listen.halt.disabled = false;
  listen.flip.disabled = !listen.sides[song - 1][otherside(side)];
  listen.flip.textContent = `A/B: switch to the ${sidewords[otherside(side)]}`;
  listen.flip.setAttribute('aria-pressed', String(side === 'file'));
  ask(now);
  draw(now);
}

// The frame heard now: where the context's clock is in what was scheduled.
function heard(now) {
  if (now.start === null) return now.from;
  const frame = now.from + Math.floor((audio.currentTime - now.start) * framerate);
  return Math.max(now.from, Math.min(frame, now.next, now.to));
}

function ask(now) {
  if (playback !== now || now.asking || now.next >= now.to) return;
  if (now.start !== null && now.start + (now.next - now.from) / framerate - audio.currentTime > ahead) return;
  const frames = Math.min(now.start === null ? firststretch : stretch, now.to - now.next);
  now.asking = true;
  const { listen } = now;
  player({
    task: 'render', ...source(listen), s: now.song, side: now.side, stream: now.stream,
    from: now.next, frames,
  }).then(({ samples }) => {
    now.asking = false;
    if (playback !== now) return;
    schedule(now, samples, frames);
    ask(now);
  }, (error) => {
    if (playback !== now) return;
    stop();
    listen.note.textContent = `The sound could not be made: ${error.message}`;
  });
}

function schedule(now, samples, frames) {
  const buffer = audio.createBuffer(1, samples.length, samplerate);
  const channel = buffer.getChannelData(0);
  for (let i = 0; i < samples.length; ++i) channel[i] = samples[i] / 32768;
  const node = audio.createBufferSource();
  node.buffer = buffer;
  node.connect(audio.destination);
  if (now.start === null) {
    now.start = audio.currentTime + 0.02;
    // How long the click waited for its first samples, in milliseconds.
    now.listen.panel.dataset.waited = String(Math.round(performance.now() - now.asked));
  }
  let when = now.start + (now.next - now.from) / framerate;
  // A stretch that comes late moves what follows, so that nothing overlaps.
  if (when < audio.currentTime) {
    now.start += audio.currentTime - when;
    when = audio.currentTime;
  }
  node.start(when);
  now.next += frames;
  now.sources.add(node);
  node.onended = () => {
    now.sources.delete(node);
    if (playback !== now) return;
    if (now.next >= now.to && now.sources.size === 0) finish(now);
    else ask(now);
  };
}

// The position shown while it plays, once a screen frame.
function draw(now) {
  if (playback !== now) return;
  const frame = heard(now);
  const { listen } = now;
  listen.panel.dataset.position = String(frame);
  if (document.activeElement !== listen.position) listen.position.value = String(frame);
  showtime(listen, frame);
  now.drawing = requestAnimationFrame(() => draw(now));
}

function finish(now) {
  const { listen, then } = now;
  stop();
  listen.position.value = '0';
  showtime(listen, 0);
  then?.();
}

function stop() {
  const now = playback;
  if (!now) return;
  playback = null;
  cancelAnimationFrame(now.drawing);
  for (const node of now.sources) {
    node.onended = null;
    node.stop();
  }
  const { listen } = now;
  listen.panel.dataset.playing = '';
  listen.halt.disabled = true;
  listen.flip.disabled = true;
}

async function savewav(listen, s, side, name, save) {
  save.disabled = true;
  listen.note.textContent = `Rendering ${name}…`;
  try {
    const { wav } = await saver({ task: 'wav', ...source(listen), s, side });
    const url = URL.createObjectURL(wav);
    listen.urls.push(url);
    const link = element('a', { href: url, download: name, hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    listen.note.textContent = '';
  } catch (error) {
    listen.note.textContent = `${name} could not be made: ${error.message}`;
  } finally {
    save.disabled = false;
  }
}
