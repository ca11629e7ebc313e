// What each program writes, and the names its outputs are offered under.

export const programs = Object.freeze({
  kv2px2: Object.freeze({ extension: '.px2', type: 'application/octet-stream' }),
  kv2px2src: Object.freeze({ extension: '.s', type: 'text/plain' }),
});

// The name without its extension: "song.kvs" gives "song". A leading dot starts a name, not
// an extension.
export function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// The song's name with its extension replaced: "song.kvs" gives "song.px2".
export function outputfilename(songname, program) {
  return stem(songname) + programs[program].extension;
}

// The names, each one once: a name met again is numbered before its extension, as
// "song (2).px2", skipping any number that another name already has.
export function uniquenames(names) {
  const taken = new Set(names);
  const seen = new Set();
  return names.map((name) => {
    if (!seen.has(name)) {
      seen.add(name);
      return name;
    }
    const base = stem(name);
    const extension = name.slice(base.length);
    let number = 2;
    while (taken.has(`${base} (${number})${extension}`)) number += 1;
    const unique = `${base} (${number})${extension}`;
    taken.add(unique);
    seen.add(unique);
    return unique;
  });
}
