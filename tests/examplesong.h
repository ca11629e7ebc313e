#pragma once

#include "songbuilder.h"

namespace kv2px2 {

// The bundled example song (examples/example.kvs), made by examples/makeexample.
Bytes examplesong();

} // namespace kv2px2
