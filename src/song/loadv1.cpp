#include "song/loadv1.h"

#include "console.h"
#include "fatal.h"

void readv1body(SourceSong&, ByteReader&, const std::string& path) {
    throw FatalError(strprintf(
        "Input song %s is a version 1 (KVS!) file, which this converter cannot read yet\n",
        path.c_str()));
}
