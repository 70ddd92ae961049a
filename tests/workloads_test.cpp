#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sweat house/workloads.h"
#include "tests/support/workload_reference.h"

namespace {

using workload_reference::shared_table;

struct workload {
    const char *name;
    int number;
    void (*run)(arithmetic_state &);
    std::string_view blocks;
};

const workload workloads[] = {
    {"workload 0", 0, workload_0, workload_tables::workload_0_blocks},
    {"workload 2", 2, workload_2, workload_tables::workload_2_blocks},
    {"workload 4", 4, workload_4, workload_tables::workload_4_blocks},
};

// A second, separate writing of the workloads: the block strings and the statements typed
// out again, one line per statement, sharing nothing with the engine's tables or with the
// reference that walks them. A wrong letter, operand or index in those tables makes the
// two disagree.
namespace transcription {

const char *blocks_of(int workload) {
    switch (workload) {
        case 0: return "ITIMITMIIM" "ITIMITITIM" "ITIIMITIMI" "TIIMITIMIT" "IIIMITIMIT" "IIMIIMITIM" "ITITIMITIT" "IMIT";
        case 2: return "MIIMITIMIT" "ITIMITITIM" "ITIIMITIMI" "TIIMITIMIT" "IIIMITIMIT" "IIMIIMITIM" "ITITIMITIT" "IMIT";
        case 4: return "IIMITIMITI" "IITIMITMIT" "IMITIIIMIT" "IMITIIMIIM" "ITIMITITIM" "ITITIMITMI" "IMITIMITIT" "IMIT";
    }
    std::abort();
}

void run(int workload, arithmetic_state &x, shared_table &fpu6) {
    const uint64_t c = x.cursor;
    const auto at = [c](uint64_t n) { return (c + n) % 256; };
    const auto ext = [](uint64_t v) { return static_cast<long double>(v); };
    const auto u64 = [](long double v) { return v < 0x1p64L ? static_cast<uint64_t>(v) : uint64_t{1} << 63; };
    uint64_t s = 0;
    for (const char *block = blocks_of(workload); *block != '\0'; ++block) {
        if (*block == 'I') {
            x.alu1[at(s)] = x.alu1[5] * x.alu1[1] * x.alu1[12] * x.alu1[16] + x.alu1[21];
            x.alu1[at(s + 1)] = x.alu1[66] >> 1;
            s += 2;
        } else if (*block == 'M') {
            x.alu1[at(s)] = (c + s) * x.alu1[at(s)] + x.alu1[22];
            x.alu2[at(s + 1)] = (c + s + 1) * x.alu2[at(s + 1)] + x.alu2[12];
            x.fpu2[at(s + 3)] = x.fpu2[at(s + 3)] + sqrtl(fabsl(x.fpu2[at(s + 2)]) + 0.5L);
            x.fpu1[at(s + 4)] = ext(c + s + 4) * x.fpu1[at(s + 4)];
            x.fpu2[at(s + 7)] = x.fpu1[at(s + 5)] * x.fpu2[at(s + 6)];
            s += 8;
        } else {
            ASSERT_EQ(*block, 'T');
            x.fpu3[at(s)] = sqrtl(ext(x.alu1[at(s)]) + 0.5L) * x.fpu3[at(s)];
            x.alu2[at(s + 2)] = u64(x.fpu3[at(s + 1)] + ext((c + s + 2) * x.alu2[at(s + 2)]));
            x.fpu5[at(s + 5)] = x.fpu5[at(s + 3)] * x.fpu3[at(s + 4)];
            fpu6[at(s + 6)] = ext(c + s + 6) * fpu6[at(s + 6)];
            x.fpu4[at(s + 9)] = x.fpu4[at(s + 7)] * fpu6[at(s + 8)];
            s += 10;
        }
    }
    ASSERT_EQ(s, 388u);
    x.cursor = c + s;
}

}  // namespace transcription

bool same_bits(long double a, long double b) {
    const extended_bits x = bits_of(a), y = bits_of(b);
    return x.significand == y.significand && x.sign_exponent == y.sign_exponent;
}
bool same_bits(uint64_t a, uint64_t b) { return a == b; }

std::string describe(long double v) {
    const extended_bits bits = bits_of(v);
    char text[64];
    std::snprintf(text, sizeof text, "%.21Lg [%04x:%016llx]", v, bits.sign_exponent,
                  static_cast<unsigned long long>(bits.significand));
    return text;
}
std::string describe(uint64_t v) { return std::to_string(v); }

// Names the first entry, if any, where two arrays differ in any bit.
template <typename Element>
::testing::AssertionResult same_array(const char *name, const Element *a, const Element *b) {
    for (size_t i = 0; i < arithmetic_entries; ++i)
        if (!same_bits(a[i], b[i]))
            return ::testing::AssertionFailure() << name << "[" << i << "] " << describe(a[i]) << " vs " << describe(b[i]);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_contents(const arithmetic_state &a, const arithmetic_state &b) {
    if (a.cursor != b.cursor) return ::testing::AssertionFailure() << "cursor " << a.cursor << " vs " << b.cursor;
    for (const auto &result : {same_array("alu1", a.alu1, b.alu1), same_array("alu2", a.alu2, b.alu2),
                               same_array("fpu1", a.fpu1, b.fpu1), same_array("fpu2", a.fpu2, b.fpu2),
                               same_array("fpu3", a.fpu3, b.fpu3), same_array("fpu4", a.fpu4, b.fpu4),
                               same_array("fpu5", a.fpu5, b.fpu5)})
        if (!result) return result;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_table(const shared_table &a, const shared_table &b) {
    return same_array("fpu6", a.data(), b.data());
}

shared_table engine_fpu6() {
    shared_table table;
    for (size_t i = 0; i < table.size(); ++i) table[i] = fpu6_entry(static_cast<uint8_t>(i));
    return table;
}

arithmetic_state set_up() {
    arithmetic_state state;
    set_up_arithmetic_state(state);
    return state;
}

// 192 passes, in three rounds of 64: each round meets every cursor residue once, and at
// each residue the three rounds run the three workloads in a random order, so every
// workload meets every residue.
std::vector<const workload *> pass_order(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::array<std::array<const workload *, 3>, 64> at_residue;
    for (auto &choice : at_residue) {
        choice = {&workloads[0], &workloads[1], &workloads[2]};
        std::shuffle(choice.begin(), choice.end(), random);
    }
    std::vector<const workload *> order;
    for (size_t round = 0; round < 3; ++round)
        for (const auto &choice : at_residue) order.push_back(choice[round]);
    return order;
}

constexpr uint64_t order_seed = 0x6b6f7276616e65;

// ---- the generated code against the reference ----------------------------------------

TEST(Workloads, MatchTheReferenceBitForBitFromSetUp) {
    arithmetic_state engine = set_up();
    arithmetic_state reference = set_up();
    shared_table reference_fpu6 = workload_reference::initial_fpu6();
    for (const workload *w : pass_order(order_seed)) {
        SCOPED_TRACE(std::string(w->name) + " from cursor " + std::to_string(engine.cursor));
        w->run(engine);
        workload_reference::run(w->blocks, reference, reference_fpu6);
        ASSERT_TRUE(same_contents(engine, reference));
        ASSERT_TRUE(same_table(engine_fpu6(), reference_fpu6));
    }
}

// Set-up leaves most entries zero, which hides a wrong operand; arbitrary contents expose
// it. The cursor stays 1 modulo 4, as in every real pass, so that the shared table's
// entries that the workloads write are the zero ones and the table keeps its contents.
// The transcription checks the tables that the engine and the reference share.
TEST(Workloads, MatchTheReferenceAndTheTranscriptionBitForBitFromArbitraryContents) {
    std::mt19937_64 random(order_seed);
    std::uniform_real_distribution<long double> magnitude(0.5L, 2.0L);
    // The first start wraps the full sum c + n past 2^64 within its first pass.
    for (const uint64_t start : {~uint64_t{0} - 2, (random() & ~uint64_t{3}) | 1}) {
        SCOPED_TRACE("start cursor " + std::to_string(start));
        arithmetic_state engine;
        for (auto &v : engine.alu1) v = random();
        for (auto &v : engine.alu2) v = random();
        for (long double *array : {engine.fpu1, engine.fpu2, engine.fpu4, engine.fpu5})
            for (size_t i = 0; i < arithmetic_entries; ++i) array[i] = random() % 2 ? magnitude(random) : -magnitude(random);
        // The operand of u64 must not be negative: fpu3 stays positive.
        for (auto &v : engine.fpu3) v = magnitude(random);
        engine.cursor = start;
        arithmetic_state reference = engine, transcribed = engine;
        shared_table reference_fpu6 = workload_reference::initial_fpu6(), transcribed_fpu6 = reference_fpu6;
        for (const workload *w : pass_order(random())) {
            SCOPED_TRACE(std::string(w->name) + " from cursor " + std::to_string(engine.cursor));
            w->run(engine);
            workload_reference::run(w->blocks, reference, reference_fpu6);
            ASSERT_NO_FATAL_FAILURE(transcription::run(w->number, transcribed, transcribed_fpu6));
            ASSERT_TRUE(same_contents(engine, reference));
            ASSERT_TRUE(same_table(engine_fpu6(), reference_fpu6));
            ASSERT_TRUE(same_contents(engine, transcribed)) << "against the transcription";
            ASSERT_TRUE(same_table(engine_fpu6(), transcribed_fpu6)) << "against the transcription";
        }
        EXPECT_TRUE(same_table(engine_fpu6(), workload_reference::initial_fpu6()));
    }
}

// ---- values after set-up and at load ---------------------------------------------------

TEST(Workloads, StartFromTheWidenedDoubleValues) {
    const arithmetic_state state = set_up();
    struct {
        const char *name;
        long double value;
        uint16_t sign_exponent;
        uint64_t significand;
    } const cases[] = {
        {"fpu1[0]", state.fpu1[0], 0x3FFF, 0x9999999999999800},
        {"fpu2[0]", state.fpu2[0], 0x3FFF, 0x9999999999999800},
        {"fpu3[0]", state.fpu3[0], 0x3FFF, 0x9999999999999800},
        {"fpu4[0]", state.fpu4[0], 0x3FFF, 0x9999999999999800},
        {"fpu6[0]", fpu6_entry(0), 0x3FFF, 0x9999999999999800},
        {"fpu5[0]", state.fpu5[0], 0x4008, 0xA6AA9FBE76C8B800},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits_of(c.value).sign_exponent, c.sign_exponent);
        EXPECT_EQ(bits_of(c.value).significand, c.significand);
    }
    EXPECT_EQ(state.alu2[0], 12345u);
    EXPECT_EQ(state.cursor, 568734569u);
    for (size_t i = 1; i < arithmetic_entries; ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(state.alu2[i], 0u);
        for (long double v : {state.fpu1[i], state.fpu2[i], state.fpu3[i], state.fpu4[i], state.fpu5[i],
                              fpu6_entry(static_cast<uint8_t>(i))})
            EXPECT_TRUE(same_bits(v, +0.0L)) << describe(v);
    }
    for (uint64_t v : state.alu1) EXPECT_EQ(v, 0u);
}

// ---- the cursor and the entries that steps address -------------------------------------

TEST(Workloads, CursorGains388PerPassAndCyclesThroughAllResiduesEvery64) {
    arithmetic_state state = set_up();
    std::mt19937_64 random(order_seed);
    std::set<uint8_t> residues;
    std::vector<uint8_t> first_residues;
    for (uint64_t k = 0; k < 128; ++k) {
        ASSERT_EQ(state.cursor, 568734569 + 388 * k);
        ASSERT_EQ(state.cursor % 4, 1u);
        residues.insert(static_cast<uint8_t>(state.cursor));
        if (k < 4) first_residues.push_back(static_cast<uint8_t>(state.cursor));
        if (k == 64) {
            EXPECT_EQ(residues.size(), 64u);
        }
        workloads[random() % 3].run(state);
    }
    EXPECT_EQ(residues.size(), 64u);
    EXPECT_EQ(first_residues, (std::vector<uint8_t>{105, 237, 113, 245}));
}

// Pins the reference's addressing, against which the generated code is compared above.
TEST(Workloads, StepsAddressTheFullCursorSumModulo256) {
    struct {
        uint64_t step;
        uint8_t entry;
    } const cases[] = {{0, 105}, {44, 149}, {151, 0}, {300, 149}, {387, 236}};
    for (const auto &c : cases)
        EXPECT_EQ(workload_reference::moving_entry(initial_cursor, c.step), c.entry) << "step " << c.step;
    // The last T4 of every workload is at step 384 and addresses the entry of step 128.
    for (const workload &w : workloads) {
        EXPECT_EQ(w.blocks.back(), 'T');
        EXPECT_EQ(workload_tables::block_start(w.blocks, w.blocks.size() - 1) + 6, 384u) << w.name;
    }
}

// ---- what the parity of the cursor implies ----------------------------------------------

// The closed form of the workloads' effect from set-up: the cursor is odd at every pass
// and every block starts at an even step, so only these entries can change, in these
// ways. Walked block by block over the same passes as the generated code.
struct parity_model {
    uint64_t alu2[arithmetic_entries];
    long double fpu2[arithmetic_entries], fpu4[arithmetic_entries], fpu5[arithmetic_entries];
    int fpu2_returns = 0, alu2_entry_1_writes = 0, alu2_entry_0_products = 0;

    explicit parity_model(const arithmetic_state &state) {
        std::copy_n(state.alu2, arithmetic_entries, alu2);
        std::copy_n(state.fpu2, arithmetic_entries, fpu2);
        std::copy_n(state.fpu4, arithmetic_entries, fpu4);
        std::copy_n(state.fpu5, arithmetic_entries, fpu5);
    }

    void run(std::string_view blocks, uint64_t c) {
        uint64_t s = 0;
        const auto at = [&](uint64_t n) { return static_cast<uint8_t>(c + n); };
        for (const char letter : blocks) {
            if (letter == 'M') {
                if (at(s + 1) == 0) ++alu2_entry_0_products;
                alu2[at(s + 1)] *= c + s + 1;  // M2 with alu2[12] = 0
                fpu2[at(s + 3)] += std::sqrt(0.5L);  // M3 of an odd, zero entry
                if (!same_bits(fpu2[at(s + 7)], 0.0L)) ++fpu2_returns;
                fpu2[at(s + 7)] = 0.0L;  // M5: fpu1 entry × odd, zero fpu2 entry
            } else if (letter == 'T') {
                if (at(s + 2) == 1) {  // T2 with fpu3[0] = 1.2 as its extended operand
                    const uint64_t product = (c + s + 2) * alu2[1];
                    alu2[1] = product == ~uint64_t{0} ? uint64_t{1} << 63 : product + 1;
                    ++alu2_entry_1_writes;
                }
                fpu5[at(s + 5)] = 0.0L;  // T3: × an odd, zero fpu3 entry
                fpu4[at(s + 9)] = 0.0L;  // T5: × an odd, zero fpu6 entry
            }
            s += workload_tables::kind_of(letter).steps;
        }
    }
};

bool ordinary(long double v) {
    const int kind = std::fpclassify(v);
    return kind == FP_ZERO || kind == FP_NORMAL;
}

TEST(Workloads, FromSetUpOnlyTheEntriesThatParityAllowsChange) {
    const arithmetic_state initial = set_up();
    const shared_table fpu6_at_load = workload_reference::initial_fpu6();
    arithmetic_state state = initial;
    parity_model model(initial);
    for (const workload *w : pass_order(order_seed + 1)) {
        SCOPED_TRACE(std::string(w->name) + " from cursor " + std::to_string(state.cursor));
        model.run(w->blocks, state.cursor);
        w->run(state);
        ASSERT_TRUE(std::all_of(std::begin(state.alu1), std::end(state.alu1), [](uint64_t v) { return v == 0; }));
        ASSERT_TRUE(same_array("fpu1", state.fpu1, initial.fpu1));
        ASSERT_TRUE(same_array("fpu3", state.fpu3, initial.fpu3));
        ASSERT_TRUE(same_table(engine_fpu6(), fpu6_at_load));
        ASSERT_TRUE(same_array("fpu2", state.fpu2, model.fpu2));
        ASSERT_TRUE(same_array("fpu4", state.fpu4, model.fpu4));
        ASSERT_TRUE(same_array("fpu5", state.fpu5, model.fpu5));
        ASSERT_TRUE(same_array("alu2", state.alu2, model.alu2));
        for (size_t i = 0; i < arithmetic_entries; ++i) {
            for (long double v : {state.fpu1[i], state.fpu2[i], state.fpu3[i], state.fpu4[i], state.fpu5[i]})
                ASSERT_TRUE(ordinary(v)) << describe(v) << " at entry " << i;
        }
        if (model.alu2_entry_0_products >= 8) {
            ASSERT_EQ(state.alu2[0], 0u);
        }
    }
    EXPECT_EQ(state.alu2[12], 0u);
    for (long double v : state.fpu4) EXPECT_TRUE(same_bits(v, 0.0L));
    for (long double v : state.fpu5) EXPECT_TRUE(same_bits(v, 0.0L));
    // The run has met every case the model describes.
    EXPECT_GT(model.fpu2_returns, 0);
    EXPECT_GT(model.alu2_entry_1_writes, 1);
    EXPECT_GE(model.alu2_entry_0_products, 8);
}

TEST(Workloads, FirstWriteOfAlu2Entry1GivesOne) {
    // Entry 1 is first targeted by a T2 when (c + s + 2) mod 256 = 1, reading alu2[1] = 0.
    arithmetic_state state = set_up();
    for (int pass = 0; pass < 64 && state.alu2[1] == 0; ++pass) workload_0(state);
    EXPECT_EQ(state.alu2[1], 1u);
}

// ---- the conversions -------------------------------------------------------------------

TEST(Conversions, ExtIsExactOverTheWholeUnsignedRange) {
    struct {
        uint64_t x;
        long double expected;
    } const cases[] = {
        {0, 0.0L},
        {1, 1.0L},
        {(uint64_t{1} << 63) - 1, 0x1p63L - 1},
        {uint64_t{1} << 63, 0x1p63L},
        {~uint64_t{0} - 2047, 0x1p64L - 2048},
        {~uint64_t{0}, 0x1p64L - 1},
    };
    for (const auto &c : cases) EXPECT_TRUE(same_bits(ext(c.x), c.expected)) << c.x << ": " << describe(ext(c.x));
}

TEST(Conversions, U64TruncatesOverTheWholeUnsignedRange) {
    struct {
        long double v;
        uint64_t expected;
    } const cases[] = {
        {0.0L, 0},
        {1.0L, 1},
        {0.75L, 0},
        {1.5L, 1},
        {0x1p63L - 1, (uint64_t{1} << 63) - 1},
        {0x1p63L - 0.5L, (uint64_t{1} << 63) - 1},
        {0x1p63L, uint64_t{1} << 63},
        {0x1p64L - 2048, ~uint64_t{0} - 2047},
        {0x1p64L - 1, ~uint64_t{0}},
        // Out of range: the result is defined as 2^63.
        {0x1p64L, uint64_t{1} << 63},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(u64(c.v), c.expected) << describe(c.v);
        EXPECT_EQ(workload_reference::to_unsigned(c.v), c.expected) << describe(c.v);
    }
}

// T2's conversion of fpu3 entry + ext(product), at the products where rounding to the
// 64-bit significand decides the result.
TEST(Conversions, T2SumOfAProductAndTheTableEntry) {
    const long double one_point_two = static_cast<long double>(1.2);
    const uint64_t top = ~uint64_t{0};
    struct {
        uint64_t product;
        long double entry;
        uint64_t expected;
    } const cases[] = {
        {0, one_point_two, 1},
        {0, 0.0L, 0},
        {(uint64_t{1} << 63) - 1, one_point_two, uint64_t{1} << 63},
        {top - 1, one_point_two, top},
        {top, 0.0L, top},
        {top, one_point_two, uint64_t{1} << 63},  // the sum rounds to 2^64
    };
    for (const auto &c : cases) EXPECT_EQ(u64(c.entry + ext(c.product)), c.expected) << c.product;
}

// ---- the shared table under concurrent workers ------------------------------------------

TEST(Workloads, ConcurrentWorkersLeaveTheSharedTableAsLoaded) {
    constexpr int workers = 4;
    constexpr int passes = 3000;
    std::barrier start(workers);
    std::vector<std::thread> threads;
    for (int t = 0; t < workers; ++t)
        threads.emplace_back([&start, t] {
            arithmetic_state state = set_up();
            std::mt19937_64 random(order_seed + static_cast<uint64_t>(t));
            start.arrive_and_wait();
            for (int pass = 0; pass < passes; ++pass) {
                workloads[random() % 3].run(state);
                keep_work(&state);
            }
        });
    for (auto &thread : threads) thread.join();
    EXPECT_TRUE(same_table(engine_fpu6(), workload_reference::initial_fpu6()));
}

}  // namespace
