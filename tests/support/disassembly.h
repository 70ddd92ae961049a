#pragma once
// Reads the machine code of built functions back with objdump, so that tests can check
// structural properties of what the compiler made (no jump, which instructions, how many).
#include <string>
#include <vector>

namespace disassembly {

struct Instruction {
    std::string mnemonic;  // "fsqrt", "imul", "call", ...
    std::string operands;  // AT&T syntax, as objdump prints them
};

// The instructions of `function` in the ELF file or archive `binary`. `function` is the
// demangled name without its parameter list ("workload_0", "r03f"); the first match wins.
// Empty when there is no such function.
std::vector<Instruction> function_code(const std::string &binary, const std::string &function);

// Every function in `binary` whose demangled name, without its parameter list, matches
// `name_pattern` (an ECMAScript regular expression, matched whole).
std::vector<std::string> function_names(const std::string &binary, const std::string &name_pattern);

// The executable of the calling process: the test binary, which links the same objects
// as the application.
std::string self();

}  // namespace disassembly
