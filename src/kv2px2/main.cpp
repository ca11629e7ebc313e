/*
 * Runs the shared conversion with binarysettings and writepxbinary as its output stage, on a
 * console over stdout.
 */
#include <cstdio>

#include "console.h"
#include "convert/conversion.h"
#include "kv2px2/binarywriter.h"
#include "run.h"

using namespace kv2px2;

int main(int argc, char** argv) {
    Console console(stdout);
    return runprogram(argc, argv, binarysettings, writepxbinary, console);
}
