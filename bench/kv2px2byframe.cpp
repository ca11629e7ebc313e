// kv2px2 with the frame-by-frame tracer, for the benchmark only.
#include "cli/runprogram.h"

int main(int argc, char** argv) {
    return kv2px2::programmain(argc, argv, kv2px2::Program::kv2px2, kv2px2::Tracer::byframe);
}
