#include <cstdio>

#include "console.h"
#include "convert/conversion.h"
#include "kv2px2src/sourcewriter.h"
#include "run.h"

int main(int argc, char** argv) {
    Console console(stdout);
    return runprogram(argc, argv, sourcesettings, writepxsource, console);
}
