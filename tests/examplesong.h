#pragma once

#include "songbuilder.h"

namespace kv2px2 {

// The bundled example song (examples/example.kvs), made by examples/makeexample.
SongBuilder examplebuilder();
Bytes examplesong();
// The example with one note changed, the second note of its lead's pattern 7 a tone higher:
// a song edited after its file was made.
Bytes editedexamplesong();

} // namespace kv2px2
