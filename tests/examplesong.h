#pragma once

#include "songbuilder.h"

// The bundled example song (examples/example.kvs), made by examples/makeexample.
Bytes examplesong();
