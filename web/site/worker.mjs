// Converts off the page's thread. A request is { id, file, program, maxdur } (file a File or
// Blob with a name); the reply is { id, status, log, output } or { id, error }. The first
// message says what the module allows: { limits: { defaultMaxdur, kv2px2, kv2px2src } }.

import createConverter from './kv2px2.mjs';

let converter = createConverter();

converter.then(
  (module) => self.postMessage({
    limits: {
      defaultMaxdur: module.defaultMaxdur,
      kv2px2: module.longestDuration('kv2px2'),
      kv2px2src: module.longestDuration('kv2px2src'),
    },
  }),
  () => {}); // each request reports the failure

// Nothing past the size the reader takes is read, however large the file.
async function readsong(file, limit) {
  try {
    return new Uint8Array(await file.slice(0, limit).arrayBuffer());
  } catch {
    return null; // the conversion reports the file as unreadable, as the programs do
  }
}

self.onmessage = async ({ data }) => {
  const { id, file, program, maxdur } = data;
  try {
    const module = await converter;
    const song = await readsong(file, module.maxSongFileSize);
    const { status, log, output } = module.convert(program, song, file.name, maxdur);
    self.postMessage({ id, status, log, output }, [output.buffer]);
  } catch (error) {
    // Anything but a refused argument may have left the module unusable: start a fresh one.
    if (!(error instanceof TypeError)) converter = createConverter();
    self.postMessage({ id, error: String(error?.message ?? error) });
  }
};
