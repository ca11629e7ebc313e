#pragma once

// The decoding of a file's pattern streams and track data lives with the layouts (format/), so
// that the file's player in sound/ reads them as inspection does.
#include "format/pxdecode.h"
