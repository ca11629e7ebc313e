// What each program writes, and the name its output is offered under.

export const programs = Object.freeze({
  kv2px2: Object.freeze({ extension: '.px2', type: 'application/octet-stream' }),
  kv2px2src: Object.freeze({ extension: '.s', type: 'text/plain' }),
});

// The song's name with its extension replaced: "song.kvs" gives "song.px2". A leading dot
// starts a name, not an extension.
export function outputfilename(songname, program) {
  const dot = songname.lastIndexOf('.');
  const stem = dot > 0 ? songname.slice(0, dot) : songname;
  return stem + programs[program].extension;
}
