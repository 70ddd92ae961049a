#include "tests/support/workload_reference.h"

#include <cmath>
#include <cstdlib>

namespace workload_reference {
namespace {

using namespace workload_tables;

struct machine {
    arithmetic_state &state;
    shared_table &fpu6;
    uint64_t c;           // the cursor at the start of the pass
    uint64_t block_start; // step number of the block being run
};

size_t index_of(const machine &m, entry e) {
    return e.fixed ? e.position : moving_entry(m.c, m.block_start + e.position);
}

uint64_t &integer(machine &m, entry e) {
    switch (e.array) {
        case alu1: return m.state.alu1[index_of(m, e)];
        case alu2: return m.state.alu2[index_of(m, e)];
        default: std::abort();  // a table that names an extended array where an integer belongs
    }
}

long double &extended(machine &m, entry e) {
    switch (e.array) {
        case fpu1: return m.state.fpu1[index_of(m, e)];
        case fpu2: return m.state.fpu2[index_of(m, e)];
        case fpu3: return m.state.fpu3[index_of(m, e)];
        case fpu4: return m.state.fpu4[index_of(m, e)];
        case fpu5: return m.state.fpu5[index_of(m, e)];
        case fpu6: return m.fpu6[index_of(m, e)];
        default: std::abort();
    }
}

long double to_extended(uint64_t x) { return static_cast<long double>(x); }

void perform(machine &m, const statement &st) {
    const entry *in = st.operands;
    const uint64_t step = m.c + m.block_start + st.target.position;
    switch (st.form) {
        case formula::product_plus: {
            const uint64_t value = integer(m, in[0]) * integer(m, in[1]) * integer(m, in[2]) * integer(m, in[3]) +
                                   integer(m, in[4]);
            integer(m, st.target) = value;
            return;
        }
        case formula::halve: {
            const uint64_t value = integer(m, in[0]) >> 1;
            integer(m, st.target) = value;
            return;
        }
        case formula::step_product_plus: {
            const uint64_t value = step * integer(m, in[0]) + integer(m, in[1]);
            integer(m, st.target) = value;
            return;
        }
        case formula::plus_root_abs_half: {
            const long double root = sqrtl(fabsl(extended(m, in[1])) + 0.5L);
            const long double value = extended(m, in[0]) + root;
            extended(m, st.target) = value;
            return;
        }
        case formula::step_scale: {
            const long double value = to_extended(step) * extended(m, in[0]);
            extended(m, st.target) = value;
            return;
        }
        case formula::product: {
            const long double value = extended(m, in[0]) * extended(m, in[1]);
            extended(m, st.target) = value;
            return;
        }
        case formula::root_half_scale: {
            const long double root = sqrtl(to_extended(integer(m, in[0])) + 0.5L);
            const long double value = root * extended(m, in[1]);
            extended(m, st.target) = value;
            return;
        }
        case formula::truncate_step_sum: {
            const long double sum = extended(m, in[0]) + to_extended(step * integer(m, in[1]));
            integer(m, st.target) = to_unsigned(sum);
            return;
        }
    }
    std::abort();
}

}  // namespace

shared_table initial_fpu6() {
    shared_table table{};
    table[0] = static_cast<long double>(1.2);
    return table;
}

void run(std::string_view blocks, arithmetic_state &state, shared_table &fpu6) {
    machine m{state, fpu6, state.cursor, 0};
    for (const char letter : blocks) {
        const block_kind &kind = kind_of(letter);
        for (const statement &st : kind.statements) perform(m, st);
        m.block_start += kind.steps;
    }
    state.cursor = m.c + m.block_start;
}

uint8_t moving_entry(uint64_t c, uint64_t n) { return static_cast<uint8_t>((c + n) % 256); }

uint64_t to_unsigned(long double v) { return v < 0x1p64L ? static_cast<uint64_t>(v) : uint64_t{1} << 63; }

}  // namespace workload_reference
