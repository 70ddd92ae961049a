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

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/libc/arc4random.h"
#include "sweat house/whitebox_aes.h"
#include "sweat house/worker_pool.h"
#include "sweat house/workloads.h"

namespace worker_pool {

// A relaxed one-byte atomic is a plain byte load on x86-64, and enough: nothing else passes
// from the main thread to a worker through the flag.
constinit std::atomic<bool> gtfo{false};
static_assert(sizeof gtfo == 1 && std::atomic<bool>::is_always_lock_free);

constinit std::vector<pthread_t> threads;

// 8,388,608 blocks of 16 bytes per buffer. The block draws stay below 8,388,607, so the
// last block of either buffer is never touched.
constexpr size_t buffer_bytes = size_t{128} << 20;
constexpr uint32_t block_bound = 8'388'607;

// Kept out of foo so that its code can be read back and checked: no call but the draws, the
// workloads and the decryptor, and no access to engine state but the flag test after each
// pass.
[[gnu::noinline]] static void run_passes(arithmetic_state &state, const uint8_t *crypt_in, uint8_t *crypt_out) {
    while (!gtfo.load(std::memory_order_relaxed)) {
        switch (libc::arc4random_uniform(5)) {
        case 0: workload_0(state); break;
        case 2: workload_2(state); break;
        case 4: workload_4(state); break;
        default: {  // 1 or 3: a cipher pass
            const size_t source = libc::arc4random_uniform(block_bound);
            const size_t destination = libc::arc4random_uniform(block_bound);
            whitebox_aes_decryptor(crypt_in + 16 * source, crypt_out + 16 * destination);
        }
        }
        // Nothing reads what a pass computes, and the load is the product: keep every pass.
        keep_work(&state);
    }
}

void *foo(void *) {
    arithmetic_state state;
    set_up_arithmetic_state(state);
    // crypt_in is never written: zero-filled pages that stay off the resident set.
    auto *crypt_in = static_cast<uint8_t *>(calloc(buffer_bytes, 1));
    auto *crypt_out = static_cast<uint8_t *>(malloc(buffer_bytes));
    if (crypt_in != nullptr && crypt_out != nullptr) {
        run_passes(state, crypt_in, crypt_out);
    } else {
        // Without its buffers the worker cannot run a cipher pass; it ends, and its run goes
        // on without it. The engine has no logging call of its own: one line to stderr.
        constexpr std::string_view line = "burn worker: cannot allocate its buffers, ending\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    }
    free(crypt_in);
    free(crypt_out);
    return nullptr;
}

}  // namespace worker_pool

bool make_it_sweat(int32_t thread_count) {
    using namespace worker_pool;
    gtfo.store(false, std::memory_order_relaxed);
    if (thread_count <= 0) return true;
    // Room for every handle before the first worker starts, so that no worker runs
    // unrecorded and the appends below cannot fail.
    try {
        threads.reserve(threads.size() + static_cast<size_t>(thread_count));
    } catch (...) {
        stop_sweating();
        return false;
    }
    for (int32_t index = 0; index < thread_count; ++index) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, foo, reinterpret_cast<void *>(static_cast<intptr_t>(index))) != 0) {
            stop_sweating();
            return false;
        }
        pthread_detach(thread);
        threads.push_back(thread);
    }
    return true;
}

void stop_sweating() {
    using namespace worker_pool;
    gtfo.store(true, std::memory_order_relaxed);
    threads.clear();
}
