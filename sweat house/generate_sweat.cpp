#include "sweat house/generate_sweat.h"

// ---- arithmetic workloads ------------------------------------------------------------

#include <atomic>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "sweat house/workloads.h"

namespace {

using workload_tables::array_name;
using workload_tables::block_start;
using workload_tables::entry;
using workload_tables::formula;
using workload_tables::kind_of;
using workload_tables::statement;
using workload_tables::workload_steps;

// `fpu6`: one table for the whole process, read and written by every worker at once
// without a lock. No std::atomic<long double> is lock-free, so an entry is two relaxed
// atomics, plain moves on x86-64. A reader may see the halves of two different writes,
// but no write ever changes a value of the table, so what it reads is still the value.
struct shared_extended {
    std::atomic<uint64_t> significand;
    std::atomic<uint16_t> sign_exponent;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint16_t>::is_always_lock_free);

constinit shared_extended fpu6[arithmetic_entries] = {
    {bits_of(initial_fpu).significand, bits_of(initial_fpu).sign_exponent},
};

// Each half goes straight between its atomic and the value's own bytes, so that the
// copy stays two plain moves each way.
long double load(const shared_extended &shared) {
    const uint64_t significand = shared.significand.load(std::memory_order_relaxed);
    const uint16_t sign_exponent = shared.sign_exponent.load(std::memory_order_relaxed);
    long double value;
    std::memcpy(&value, &significand, sizeof significand);
    std::memcpy(reinterpret_cast<unsigned char *>(&value) + sizeof significand, &sign_exponent, sizeof sign_exponent);
    return value;
}

void store(shared_extended &shared, long double value) {
    uint64_t significand;
    uint16_t sign_exponent;
    std::memcpy(&significand, &value, sizeof significand);
    std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char *>(&value) + sizeof significand, sizeof sign_exponent);
    shared.significand.store(significand, std::memory_order_relaxed);
    shared.sign_exponent.store(sign_exponent, std::memory_order_relaxed);
}

template <array_name array>
auto &elements(arithmetic_state &state) {
    if constexpr (array == array_name::alu1) return state.alu1;
    else if constexpr (array == array_name::alu2) return state.alu2;
    else if constexpr (array == array_name::fpu1) return state.fpu1;
    else if constexpr (array == array_name::fpu2) return state.fpu2;
    else if constexpr (array == array_name::fpu3) return state.fpu3;
    else if constexpr (array == array_name::fpu4) return state.fpu4;
    else {
        static_assert(array == array_name::fpu5);
        return state.fpu5;
    }
}

// A pass in progress: the state and the cursor value it began with.
struct pass {
    arithmetic_state &state;
    uint64_t c;
};

// The index of entry `e` of the block that starts at step `s`.
template <entry e, unsigned s>
uint8_t entry_index(const pass &p) {
    if constexpr (e.fixed) return e.position;
    else return static_cast<uint8_t>(p.c + s + e.position);
}

template <entry e, unsigned s>
auto read(const pass &p) {
    if constexpr (e.array == array_name::fpu6) return load(fpu6[entry_index<e, s>(p)]);
    else return elements<e.array>(p.state)[entry_index<e, s>(p)];
}

template <entry e, unsigned s, typename Value>
void write(const pass &p, Value value) {
    if constexpr (e.array == array_name::fpu6) {
        static_assert(std::is_same_v<Value, long double>);
        store(fpu6[entry_index<e, s>(p)], value);
    } else {
        auto &target = elements<e.array>(p.state)[entry_index<e, s>(p)];
        static_assert(std::is_same_v<Value, std::remove_reference_t<decltype(target)>>);
        target = value;
    }
}

// One statement of the block that starts at step `s`: reads all its operands, then writes
// its target, in the order of operations that its formula gives.
template <statement st, unsigned s>
void perform(const pass &p) {
    constexpr auto &in = st.operands;
    const uint64_t step = p.c + s + st.target.position;
    using enum formula;
    if constexpr (st.form == product_plus)
        write<st.target, s>(p, read<in[0], s>(p) * read<in[1], s>(p) * read<in[2], s>(p) * read<in[3], s>(p) +
                                   read<in[4], s>(p));
    else if constexpr (st.form == halve)
        write<st.target, s>(p, read<in[0], s>(p) >> 1);
    else if constexpr (st.form == step_product_plus)
        write<st.target, s>(p, step * read<in[0], s>(p) + read<in[1], s>(p));
    else if constexpr (st.form == plus_root_abs_half)
        write<st.target, s>(p, read<in[0], s>(p) + std::sqrt(std::fabs(read<in[1], s>(p)) + 0.5L));
    else if constexpr (st.form == step_scale)
        write<st.target, s>(p, ext(step) * read<in[0], s>(p));
    else if constexpr (st.form == product)
        write<st.target, s>(p, read<in[0], s>(p) * read<in[1], s>(p));
    else if constexpr (st.form == root_half_scale)
        write<st.target, s>(p, std::sqrt(ext(read<in[0], s>(p)) + 0.5L) * read<in[1], s>(p));
    else {
        static_assert(st.form == truncate_step_sum);
        write<st.target, s>(p, u64(read<in[0], s>(p) + ext(step * read<in[1], s>(p))));
    }
}

template <char letter, unsigned s>
void perform_block(const pass &p) {
    [&]<size_t... i>(std::index_sequence<i...>) {
        (perform<kind_of(letter).statements[i], s>(p), ...);
    }(std::make_index_sequence<kind_of(letter).statements.size()>{});
}

// The whole sequence as straight-line code: every block, statement and index is fixed
// when the program is built, so nothing at run time loops over or looks up the blocks.
template <const std::string_view &blocks>
void perform_workload(arithmetic_state &state) {
    const pass p{state, state.cursor};
    [&]<size_t... b>(std::index_sequence<b...>) {
        (perform_block<blocks[b], block_start(blocks, b)>(p), ...);
    }(std::make_index_sequence<blocks.size()>{});
    state.cursor = p.c + workload_steps;
}

}  // namespace

void set_up_arithmetic_state(arithmetic_state &state) {
    state = {};
    state.alu2[0] = initial_alu2;
    state.fpu1[0] = initial_fpu;
    state.fpu2[0] = initial_fpu;
    state.fpu3[0] = initial_fpu;
    state.fpu4[0] = initial_fpu;
    state.fpu5[0] = initial_fpu5;
    state.cursor = initial_cursor;
}

// flatten: every helper of the expansion is inlined, so that a workload makes no call.
[[gnu::flatten]] void workload_0(arithmetic_state &state) { perform_workload<workload_tables::workload_0_blocks>(state); }
[[gnu::flatten]] void workload_2(arithmetic_state &state) { perform_workload<workload_tables::workload_2_blocks>(state); }
[[gnu::flatten]] void workload_4(arithmetic_state &state) { perform_workload<workload_tables::workload_4_blocks>(state); }

long double fpu6_entry(uint8_t index) { return load(fpu6[index]); }

// ---- worker pool and burn worker -----------------------------------------------------

