// Converts off the page's thread, and then looks at what it wrote. A request is
// { id, round, file, program, maxdur } (file a File or Blob with a name); the first reply is
// { id, status, log, output } or { id, error }. A file that converted gets a second reply,
// { id, inspection: { listing, report } } (each { status, out, err, svg }, as px2info FILE and
// px2info --source SONG --maxdur N --svg OUT FILE give them) or { id, inspection: { error } }.
// The first message says what the module allows: { limits: { defaultMaxdur, kv2px2, kv2px2src } }.

import createConverter from './kv2px2.mjs';
import { outputfilename } from './outputs.mjs';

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

// The inspections wait until no conversion does, so that every result shows as soon as it is
// converted; those of an older round than the latest request are dropped unseen.
let latestround = 0;
let converting = 0;
const inspections = [];
let pumping = false;

// Anything but a refused argument may have left the module unusable: start a fresh one.
function failure(error) {
  if (!(error instanceof TypeError)) converter = createConverter();
  return String(error?.message ?? error);
}

// Nothing past the size the reader takes is read, however large the file.
async function readsong(file, limit) {
  try {
    return new Uint8Array(await file.slice(0, limit).arrayBuffer());
  } catch {
    return null; // the conversion reports the file as unreadable, as the programs do
  }
}

function inspect(module, { file, song, output, program, maxdur }) {
  const name = outputfilename(file.name, program);
  const listing = module.inspect(output, name, null, '', Number.NaN, false, false);
  const report = module.inspect(output, name, song, file.name, maxdur, true, false);
  return { listing, report };
}

function schedule() {
  if (pumping || converting > 0 || inspections.length === 0) return;
  pumping = true;
  // One inspection per task: requests that arrive meanwhile are taken between them.
  setTimeout(async () => {
    const job = inspections.shift();
    if (job.round >= latestround) {
      try {
        self.postMessage({ id: job.id, inspection: inspect(await converter, job) });
      } catch (error) {
        self.postMessage({ id: job.id, inspection: { error: failure(error) } });
      }
    }
    pumping = false;
    schedule();
  }, 0);
}

async function convert({ id, round, file, program, maxdur }) {
  try {
    const module = await converter;
    const song = await readsong(file, module.maxSongFileSize);
    const { status, log, output } = module.convert(program, song, file.name, maxdur);
    if (status === 0) inspections.push({ id, round, file, song, output: output.slice(), program, maxdur });
    self.postMessage({ id, status, log, output }, [output.buffer]);
  } catch (error) {
    self.postMessage({ id, error: failure(error) });
  }
}

self.onmessage = async ({ data }) => {
  latestround = Math.max(latestround, data.round ?? 0);
  converting += 1;
  try {
    await convert(data);
  } finally {
    converting -= 1;
    schedule();
  }
};
