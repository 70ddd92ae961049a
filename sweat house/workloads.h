#pragma once
// The arithmetic half of a burn worker's load: its private arithmetic state, the three
// block strings and the three statement tables from which workloads 0, 2 and 4 are
// expanded at compile time, and the branch-free conversions they use. Internal to the
// engine and its tests.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr size_t arithmetic_entries = 256;

// One burn worker's arrays and index base; only that worker's workloads touch them.
struct arithmetic_state {
    uint64_t alu1[arithmetic_entries];
    uint64_t alu2[arithmetic_entries];
    long double fpu1[arithmetic_entries];
    long double fpu2[arithmetic_entries];
    long double fpu3[arithmetic_entries];
    long double fpu4[arithmetic_entries];
    long double fpu5[arithmetic_entries];
    uint64_t cursor;
};

// Gives `state` the contents a worker starts from.
void set_up_arithmetic_state(arithmetic_state &state);

// One arithmetic pass each: the workload's 250 statements on `state` and the shared table
// `fpu6`, then `cursor` advances by 388. Each is a function of its own that no caller is
// optimised against, so that its code can be inspected and none of its work is dropped.
[[gnu::noipa]] void workload_0(arithmetic_state &state);
[[gnu::noipa]] void workload_2(arithmetic_state &state);
[[gnu::noipa]] void workload_4(arithmetic_state &state);

// Entry `index` of the shared table `fpu6`, as it stands now.
long double fpu6_entry(uint8_t index);

// Nothing reads what a pass computes; this makes the compiler assume that something
// reads all of `*work` and may have changed it, so no pass is dropped, merged with the
// next or hoisted out of the caller's loop.
inline void keep_work(const void *work) { asm volatile("" : : "r"(work) : "memory"); }

// ---- the 80-bit extended format -------------------------------------------------------

// The ten meaningful bytes of an x87 extended value, in memory order, and its padding.
struct extended_bits {
    uint64_t significand;    // the leading bit is explicit
    uint16_t sign_exponent;  // sign in bit 15, exponent biased by 16383
    unsigned char padding[6];
};
static_assert(sizeof(extended_bits) == sizeof(long double));

constexpr extended_bits bits_of(long double value) { return std::bit_cast<extended_bits>(value); }

// The initial values are the double literals widened exactly, not the extended values
// nearest to the decimals.
inline constexpr long double initial_fpu = static_cast<long double>(1.2);
inline constexpr long double initial_fpu5 = static_cast<long double>(666.666);
inline constexpr uint64_t initial_alu2 = 12345;
inline constexpr uint64_t initial_cursor = 568734569;

// ---- conversions without a branch or a control-word change -----------------------------

// 0, 2^63 and 2^64 are exact in single precision, and x87 adds a float operand from memory
// in one instruction where an 80-bit constant needs a load of its own (measured: a pass
// takes a fifth less time).
inline constexpr float wrap_of_top_bit[2] = {0.0f, 0x1p64f};
inline constexpr float half_of_range[2] = {0.0f, 0x1p63f};

// Exact for every x: fild reads the bits as signed, and 2^64 is added back when bit 63
// was set.
inline long double ext(uint64_t x) {
    return static_cast<long double>(static_cast<int64_t>(x)) + wrap_of_top_bit[x >> 63];
}

// Truncates 0 <= v < 2^64 toward zero whatever the rounding mode: below 2^63 directly,
// from 2^63 on as the exact v - 2^63 with bit 63 set afterwards. fisttp is an instruction
// rather than a C++ conversion so that what it does outside the signed range is the
// machine's, not undefined: it stores 2^63 there, so an operand of 2^64 or more gives 2^63.
inline uint64_t u64(long double v) {
    const bool high = v >= 0x1p63L;
    int64_t truncated;
    asm("fisttpll %0" : "=m"(truncated) : "t"(v - half_of_range[high]) : "st");
    return static_cast<uint64_t>(truncated) | static_cast<uint64_t>(high) << 63;
}

// ---- what the workloads are made of ---------------------------------------------------

// The single source of the workloads: the engine expands them from these at compile time,
// and the tests read them as data.
namespace workload_tables {

enum class array_name : uint8_t { alu1, alu2, fpu1, fpu2, fpu3, fpu4, fpu5, fpu6 };

// An entry that a statement touches: either moving, entry (c + s + position) mod 256 for
// the block start s and the pass's starting cursor c, or fixed, entry `position`.
struct entry {
    array_name array;
    bool fixed;
    uint8_t position;
};
constexpr entry moving(array_name array, uint8_t step_offset) { return {array, false, step_offset}; }
constexpr entry fixed(array_name array, uint8_t index) { return {array, true, index}; }

// The shapes of statement. `step` is the full 64-bit c + s + the target's step offset,
// never reduced modulo 256; a to e are the operands in order.
enum class formula : uint8_t {
    product_plus,         // target = a × b × c × d + e
    halve,                // target = a >> 1
    step_product_plus,    // target = step × a + b
    plus_root_abs_half,   // target = a + sqrt(abs(b) + 0.5)
    step_scale,           // target = ext(step) × a
    product,              // target = a × b
    root_half_scale,      // target = sqrt(ext(a) + 0.5) × b
    truncate_step_sum,    // target = u64(a + ext(step × b))
};

struct statement {
    char label[3];
    formula form;
    entry target;
    entry operands[5];
};

using enum array_name;

inline constexpr statement integer_block[] = {
    {"I1", formula::product_plus, moving(alu1, 0),
     {fixed(alu1, 5), fixed(alu1, 1), fixed(alu1, 12), fixed(alu1, 16), fixed(alu1, 21)}},
    {"I2", formula::halve, moving(alu1, 1), {fixed(alu1, 66)}},
};

inline constexpr statement mixed_block[] = {
    {"M1", formula::step_product_plus, moving(alu1, 0), {moving(alu1, 0), fixed(alu1, 22)}},
    {"M2", formula::step_product_plus, moving(alu2, 1), {moving(alu2, 1), fixed(alu2, 12)}},
    {"M3", formula::plus_root_abs_half, moving(fpu2, 3), {moving(fpu2, 3), moving(fpu2, 2)}},
    {"M4", formula::step_scale, moving(fpu1, 4), {moving(fpu1, 4)}},
    {"M5", formula::product, moving(fpu2, 7), {moving(fpu1, 5), moving(fpu2, 6)}},
};

inline constexpr statement table_block[] = {
    {"T1", formula::root_half_scale, moving(fpu3, 0), {moving(alu1, 0), moving(fpu3, 0)}},
    {"T2", formula::truncate_step_sum, moving(alu2, 2), {moving(fpu3, 1), moving(alu2, 2)}},
    {"T3", formula::product, moving(fpu5, 5), {moving(fpu5, 3), moving(fpu3, 4)}},
    {"T4", formula::step_scale, moving(fpu6, 6), {moving(fpu6, 6)}},
    {"T5", formula::product, moving(fpu4, 9), {moving(fpu4, 7), moving(fpu6, 8)}},
};

constexpr size_t operand_count(formula form) {
    switch (form) {
        case formula::product_plus: return 5;
        case formula::halve:
        case formula::step_scale: return 1;
        default: return 2;
    }
}

struct block_kind {
    char letter;
    unsigned steps;
    std::span<const statement> statements;
};

inline constexpr block_kind block_kinds[] = {
    {'I', 2, integer_block},
    {'M', 8, mixed_block},
    {'T', 10, table_block},
};

constexpr const block_kind &kind_of(char letter) {
    return *std::ranges::find(block_kinds, letter, &block_kind::letter);
}

// Read left to right, one letter per block; each block starts right after the one before.
inline constexpr std::string_view workload_0_blocks =
    "ITIMITMIIM" "ITIMITITIM" "ITIIMITIMI" "TIIMITIMIT" "IIIMITIMIT" "IIMIIMITIM" "ITITIMITIT" "IMIT";
inline constexpr std::string_view workload_2_blocks =
    "MIIMITIMIT" "ITIMITITIM" "ITIIMITIMI" "TIIMITIMIT" "IIIMITIMIT" "IIMIIMITIM" "ITITIMITIT" "IMIT";
inline constexpr std::string_view workload_4_blocks =
    "IIMITIMITI" "IITIMITMIT" "IMITIIIMIT" "IMITIIMIIM" "ITIMITITIM" "ITITIMITMI" "IMITIMITIT" "IMIT";

inline constexpr uint64_t workload_steps = 388;

constexpr unsigned steps_of(std::string_view blocks) {
    unsigned steps = 0;
    for (char letter : blocks) steps += kind_of(letter).steps;
    return steps;
}

constexpr size_t statements_of(std::string_view blocks) {
    size_t statements = 0;
    for (char letter : blocks) statements += kind_of(letter).statements.size();
    return statements;
}

// The step number of a workload's block `block`, counting from 0.
constexpr unsigned block_start(std::string_view blocks, size_t block) { return steps_of(blocks.substr(0, block)); }

// ---- checks of the tables and the sequences -------------------------------------------

namespace checks {

// Every step of a block belongs to exactly one statement, and a statement's target is the
// last of its moving entries: this is what lets a block's steps follow one another.
constexpr bool steps_well_formed(const block_kind &kind) {
    std::array<int, 16> owner{};
    owner.fill(-1);
    for (size_t i = 0; i < kind.statements.size(); ++i) {
        const statement &s = kind.statements[i];
        if (s.target.fixed) return false;
        std::array<entry, 6> touched{s.target};
        std::copy_n(s.operands, operand_count(s.form), touched.begin() + 1);
        for (size_t k = 0; k <= operand_count(s.form); ++k) {
            const entry e = touched[k];
            if (e.fixed) continue;
            if (e.position >= kind.steps || e.position > s.target.position) return false;
            if (owner[e.position] != -1 && owner[e.position] != static_cast<int>(i)) return false;
            owner[e.position] = static_cast<int>(i);
        }
    }
    return std::all_of(owner.begin(), owner.begin() + kind.steps, [](int o) { return o != -1; });
}

constexpr bool well_formed(std::string_view blocks) {
    return blocks.size() == 74 && std::ranges::count(blocks, 'I') == 40 &&
           std::ranges::count(blocks, 'M') == 16 && std::ranges::count(blocks, 'T') == 18 &&
           steps_of(blocks) == workload_steps && statements_of(blocks) == 250;
}

constexpr bool same_kinds(std::string_view a, std::string_view b) {
    std::array<char, 16> x{}, y{};
    std::ranges::copy(a, x.begin());
    std::ranges::copy(b, y.begin());
    std::ranges::sort(x);
    std::ranges::sort(y);
    return a.size() == b.size() && x == y;
}

static_assert(std::ranges::all_of(block_kinds, steps_well_formed));
static_assert(well_formed(workload_0_blocks) && well_formed(workload_2_blocks) && well_formed(workload_4_blocks));
// Workloads 0 and 2 differ only in the order of their first ten blocks (steps 0 to 53).
static_assert(workload_0_blocks.substr(10) == workload_2_blocks.substr(10));
static_assert(same_kinds(workload_0_blocks.substr(0, 10), workload_2_blocks.substr(0, 10)));
static_assert(block_start(workload_0_blocks, 10) == 54);
// All three end in the same 12 blocks, from step 320 on.
static_assert(workload_0_blocks.substr(62) == workload_4_blocks.substr(62));
static_assert(block_start(workload_0_blocks, 62) == 320 && block_start(workload_4_blocks, 62) == 320);

}  // namespace checks
}  // namespace workload_tables
