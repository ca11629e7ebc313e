/*
 * Writes one 16-bit value through fwritele16 and expects it to return 1.
 */
#include <gtest/gtest.h>

#include "fileio.h"

TEST(Smoke, Builds) {
    ByteWriter out;
    EXPECT_EQ(fwritele16(out, 0x1234), 1);
}
