/*
 * Passes the command line to px2infomain and returns its exit status.
 */
#include "cli/px2infoprogram.h"

int main(int argc, char** argv) {
    return kv2px2::px2infomain(argc, argv);
}
