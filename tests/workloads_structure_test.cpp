// The shape of the built workloads: straight-line x87 and 64-bit integer code with the
// full count of each kind of operation, so that nothing was looped, branched, called,
// vectorised or dropped. Meaningful for the optimised build only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <set>
#include <string>

#include "sweat house/workloads.h"
#include "tests/support/disassembly.h"

namespace {

using disassembly::Instruction;

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// "imul 0x800(%rax,%r8,8),%rdi", "imul %rdx,%rax", "imulq ...": a multiply whose result
// is a 64-bit register.
bool is_64_bit_multiply(const Instruction &instruction) {
    if (instruction.mnemonic == "imulq") return true;
    if (instruction.mnemonic != "imul") return false;
    const std::string &operands = instruction.operands;
    const std::string destination = operands.substr(operands.rfind(',') + 1);
    static const std::set<std::string> wide = {"%rax", "%rbx", "%rcx", "%rdx", "%rsi", "%rdi", "%rbp", "%rsp",
                                               "%r8",  "%r9",  "%r10", "%r11", "%r12", "%r13", "%r14", "%r15"};
    return wide.contains(destination);
}

bool is_control_transfer(const Instruction &instruction) {
    const std::string &m = instruction.mnemonic;
    return starts_with(m, "j") || starts_with(m, "call") || starts_with(m, "loop") || starts_with(m, "syscall");
}

bool uses_simd_register(const Instruction &instruction) {
    return std::ranges::any_of(std::array{"%mm", "%xmm", "%ymm", "%zmm"}, [&](const char *name) {
        return instruction.operands.find(name) != std::string::npos;
    });
}

struct expected_mix {
    const char *what;
    bool (*matches)(const Instruction &);
    long count;
};

const expected_mix mix[] = {
    // 16 in M3, 18 in T1
    {"fsqrt", [](const Instruction &i) { return i.mnemonic == "fsqrt"; }, 34},
    // M3
    {"fabs", [](const Instruction &i) { return i.mnemonic == "fabs"; }, 16},
    // ext: 16 in M4, 18 each in T1, T2 and T4
    {"fild", [](const Instruction &i) { return starts_with(i.mnemonic, "fild"); }, 70},
    // u64 in T2
    {"fisttp", [](const Instruction &i) { return starts_with(i.mnemonic, "fisttp"); }, 18},
    // three per I1, one each per M1, M2 and T2
    {"64-bit imul", is_64_bit_multiply, 170},
    // M4, M5, T1, T3, T4 and T5: none of their products is dropped, although most are zero
    {"fmul", [](const Instruction &i) { return starts_with(i.mnemonic, "fmul"); }, 104},
};

struct built_workload {
    const char *name;
    void (*run)(arithmetic_state &);
};

void PrintTo(const built_workload &workload, std::ostream *out) { *out << workload.name; }

class BuiltWorkload : public ::testing::TestWithParam<built_workload> {};

TEST_P(BuiltWorkload, IsStraightLineX87AndIntegerCodeWithTheFullMix) {
    // Running it also makes sure that the engine's object is linked into this binary.
    arithmetic_state state;
    set_up_arithmetic_state(state);
    GetParam().run(state);
    EXPECT_EQ(state.cursor, initial_cursor + workload_tables::workload_steps);

    const auto code = disassembly::function_code(disassembly::self(), GetParam().name);
    ASSERT_FALSE(code.empty()) << GetParam().name << " is not in the built binary";
    EXPECT_EQ(code.back().mnemonic, "ret");
    for (const Instruction &instruction : code) {
        EXPECT_FALSE(is_control_transfer(instruction)) << instruction.mnemonic << " " << instruction.operands;
        EXPECT_FALSE(uses_simd_register(instruction)) << instruction.mnemonic << " " << instruction.operands;
    }
    for (const expected_mix &kind : mix)
        EXPECT_EQ(std::count_if(code.begin(), code.end(), kind.matches), kind.count) << kind.what;
}

INSTANTIATE_TEST_SUITE_P(Workloads, BuiltWorkload,
                         ::testing::Values(built_workload{"workload_0", workload_0},
                                           built_workload{"workload_2", workload_2},
                                           built_workload{"workload_4", workload_4}),
                         [](const auto &parameter) { return std::string(parameter.param.name); });

}  // namespace
