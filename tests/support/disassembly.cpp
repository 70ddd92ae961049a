#include "tests/support/disassembly.h"

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <stdexcept>
#include <unistd.h>

namespace disassembly {
namespace {

std::string run(const std::string &command) {
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    std::array<char, 1 << 16> chunk{};
    size_t got = 0;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) out.append(chunk.data(), got);
    return out;
}

std::string objdump(const std::string &binary) {
    return run("objdump -d -C --no-show-raw-insn --no-addresses '" + binary + "' 2>/dev/null");
}

// "<workload_0(arithmetic_state&)>:" -> "workload_0"
bool header_name(const std::string &line, std::string &name) {
    if (line.size() < 4 || line.front() != '<' || line.substr(line.size() - 2) != ">:") return false;
    name = line.substr(1, line.size() - 3);
    if (auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
    return true;
}

bool is_padding(const Instruction &instruction) {
    const std::string &m = instruction.mnemonic;
    return m.rfind("nop", 0) == 0 || m == "int3" || m == "data16" || m == "cs" ||
           (m == "xchg" && instruction.operands == "%ax,%ax");
}

}  // namespace

std::vector<Instruction> function_code(const std::string &binary, const std::string &function) {
    const std::string text = objdump(binary);
    std::vector<Instruction> code;
    bool inside = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::string name;
        if (header_name(line, name)) {
            if (inside) break;
            inside = name == function;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const size_t gap = line.find_first_of(" \t", first);
        Instruction instruction;
        instruction.mnemonic = line.substr(first, gap == std::string::npos ? std::string::npos : gap - first);
        if (gap != std::string::npos) {
            const size_t operands = line.find_first_not_of(" \t", gap);
            if (operands != std::string::npos) instruction.operands = line.substr(operands);
        }
        code.push_back(instruction);
    }
    // The alignment padding up to the next function is no part of this one.
    while (!code.empty() && is_padding(code.back())) code.pop_back();
    return code;
}

std::vector<std::string> function_names(const std::string &binary, const std::string &name_pattern) {
    const std::regex pattern(name_pattern);
    const std::string text = objdump(binary);
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string name;
        if (header_name(text.substr(start, end - start), name) && std::regex_match(name, pattern))
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::string self() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) throw std::runtime_error("cannot read /proc/self/exe");
    return std::string(path.data(), static_cast<size_t>(length));
}

}  // namespace disassembly
