/*
 * Passes the command line to programmain with Program::kv2px2src selected.
 */
#include "cli/runprogram.h"

int main(int argc, char** argv) {
    return kv2px2::programmain(argc, argv, kv2px2::Program::kv2px2src);
}
