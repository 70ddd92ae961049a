/*
 * Passes as soon as the program builds with this header.
 */
#include <gtest/gtest.h>

#include "sweat house/generate_sweat.h"

TEST(Skeleton, BuildsAndRuns) { SUCCEED(); }
