// The built decryptor, read back from this executable's machine code: straight-line, one
// direct call of each keyed lookup function in the order of the rounds, no global data.
#include "sweat house/whitebox_aes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/disassembly.h"

namespace {

// r<round digit><state byte><input index>: rounds 0, 2, ..., 9 by state byte and input,
// with round 9 interleaved with the final round a.
std::vector<std::string> lookups_in_call_order() {
    const std::string digits = "0123456789abcdef";
    std::vector<std::string> names;
    for (const char round : std::string("023456789"))
        for (const char state_byte : digits) {
            for (const char input : std::string("0123")) names.push_back({'r', round, state_byte, input});
            if (round == '9') names.push_back({'r', 'a', state_byte, '0'});
        }
    return names;
}

bool is_lookup_name(const std::string &name) {
    return name.size() == 4 && name[0] == 'r' &&
           name.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

// The lookup that a direct call names, "call   <r000(unsigned char)>" (objdump may put
// the address before the '<'); empty for any other call, an indirect one among them.
std::string called_lookup(const std::string &operands) {
    const std::string tail = "(unsigned char)>";
    const size_t open = operands.find('<');
    if (open == std::string::npos || operands.find('*') != std::string::npos ||
        operands.size() < open + 1 + tail.size() ||
        operands.compare(operands.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    const std::string name = operands.substr(open + 1, operands.size() - tail.size() - open - 1);
    return is_lookup_name(name) ? name : std::string();
}

TEST(WhiteboxAesStructure, DecryptorIsStraightLineCallsOfEveryLookupInOrder) {
    // Linked in by this call, so that its code is in the executable.
    uint8_t block[16] = {};
    whitebox_aes_decryptor(block, block);

    const auto code = disassembly::function_code(disassembly::self(), "whitebox_aes_decryptor");
    ASSERT_FALSE(code.empty());
    std::vector<std::string> called;
    for (const auto &instruction : code) {
        EXPECT_NE(instruction.mnemonic.front(), 'j') << instruction.mnemonic << ' ' << instruction.operands;
        EXPECT_EQ(instruction.operands.find("(%rip)"), std::string::npos)
            << "global data: " << instruction.mnemonic << ' ' << instruction.operands;
        if (instruction.mnemonic.rfind("call", 0) != 0) continue;
        called.push_back(called_lookup(instruction.operands));
        if (called.back().empty()) ADD_FAILURE() << "not a direct call of a lookup: " << instruction.operands;
    }
    const std::vector<std::string> expected = lookups_in_call_order();
    EXPECT_EQ(std::set<std::string>(called.begin(), called.end()).size(), 592u);
    EXPECT_EQ(called, expected);
}

TEST(WhiteboxAesStructure, TheLookupsAreExactlyTheNamedFunctions) {
    std::vector<std::string> found = disassembly::function_names(disassembly::self(), "r[0-9a-f]{3}");
    std::vector<std::string> expected = lookups_in_call_order();
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// r000, r200 and r300 have equal maps under this key, which the build could fold into one.
TEST(WhiteboxAesStructure, ALookupIsABranchFreeReadOfAMapOfItsOwn) {
    for (const std::string name : {"r000", "r200", "r300", "raf0"}) {
        const auto code = disassembly::function_code(disassembly::self(), name);
        ASSERT_FALSE(code.empty()) << name;
        size_t own_map = 0;
        for (const auto &instruction : code) {
            EXPECT_NE(instruction.mnemonic.front(), 'j') << name << ": " << instruction.mnemonic;
            EXPECT_NE(instruction.mnemonic.rfind("call", 0), 0u) << name << ": " << instruction.operands;
            if (instruction.operands.find("<" + name + "(unsigned char)::map>") != std::string::npos) ++own_map;
        }
        EXPECT_EQ(own_map, 1u) << name << " does not read a map of its own";
    }
}

}  // namespace
