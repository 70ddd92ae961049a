#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/disassembly.h"

// The built pass loop and draw, read back: what makes the burn all user time.

namespace {

// "401a2c <libc::arc4random_uniform(unsigned int)>" -> "libc::arc4random_uniform", and
// "<f(int) [clone .constprop.0]>" -> "f"
std::string callee(const std::string &operands) {
    const size_t open = operands.find('<');
    const size_t close = operands.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return operands;
    std::string name = operands.substr(open + 1, close - open - 1);
    if (const size_t clone = name.find(" [clone "); clone != std::string::npos) name.resize(clone);
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) {
                name.resize(i);
                break;
            }
        }
    }
    return name;
}

struct code_facts {
    std::set<std::string> callees;
    std::set<std::string> data;  // what rip-relative operands name
    bool system_call_or_lock = false;
};

code_facts facts_of(const std::string &function) {
    const auto code = disassembly::function_code(disassembly::self(), function);
    EXPECT_FALSE(code.empty()) << function;
    code_facts facts;
    for (const auto &instruction : code) {
        const std::string &m = instruction.mnemonic;
        if (m == "syscall" || m == "sysenter" || m == "int" || m == "lock" || m.rfind("lock", 0) == 0)
            facts.system_call_or_lock = true;
        if (m == "call") facts.callees.insert(callee(instruction.operands));
        if (instruction.operands.find("(%rip)") != std::string::npos) facts.data.insert(callee(instruction.operands));
    }
    return facts;
}

// Besides the passes' own work, the only calls are the draws and the decryptor, and the only
// engine state touched is the stop flag.
TEST(PassLoop, CallsOnlyTheDrawsTheWorkloadsAndTheDecryptorAndReadsOnlyTheFlag) {
    const code_facts facts = facts_of("worker_pool::run_passes");
    EXPECT_FALSE(facts.system_call_or_lock);
    EXPECT_EQ(facts.callees, (std::set<std::string>{"libc::arc4random_uniform", "workload_0", "workload_2",
                                                    "workload_4", "whitebox_aes_decryptor"}));
    EXPECT_EQ(facts.data, std::set<std::string>{"worker_pool::gtfo"});
}

// A draw enters the system only through the refill, once per thread for its key.
TEST(Draw, MakesNoSystemCallAndTakesNoLock) {
    const code_facts facts = facts_of("libc::arc4random_uniform");
    EXPECT_FALSE(facts.system_call_or_lock);
    EXPECT_EQ(facts.callees, std::set<std::string>{"libc::(anonymous namespace)::refill"});
}

}  // namespace
