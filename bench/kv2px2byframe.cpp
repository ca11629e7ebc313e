// kv2px2 with the frame-by-frame reference tracer, for the benchmark only. This object
// defines getpatttempos itself, so the linker never takes the tracer out of the library.
#include "convert/trace.h"
#include "referencetrace.h"

namespace kv2px2 {

void getpatttempos(SourceSong& song, Conversion& conv, Console& console) {
    getpatttemposbyframe(song, conv, console);
}

} // namespace kv2px2
