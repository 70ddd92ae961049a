#include <gtest/gtest.h>

#include "tests/support/disassembly.h"

// A function of this very binary, so the disassembly reader can be checked on known code.
extern "C" __attribute__((noinline)) unsigned disassembly_probe(unsigned x) { return x * 7u; }

TEST(Disassembly, FindsAFunctionOfItsOwnBinary) {
    const auto code = disassembly::function_code(disassembly::self(), "disassembly_probe");
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(code.back().mnemonic, "ret");
    EXPECT_EQ(disassembly::function_names(disassembly::self(), "disassembly_probe").size(), 1u);
    EXPECT_TRUE(disassembly::function_code(disassembly::self(), "no_such_function_here").empty());
}
