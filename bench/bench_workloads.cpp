// Nanoseconds per arithmetic pass of each workload, as the engine runs it and as the
// tests' reference interpreter walks its tables (the ratio shows what the expansion at
// compile time buys). Every pass continues from the state the one before left, as in a
// worker.
#include <benchmark/benchmark.h>

#include "sweat house/workloads.h"
#include "tests/support/workload_reference.h"

namespace {

template <void (*workload)(arithmetic_state &)>
void engine_pass(benchmark::State &run) {
    arithmetic_state state;
    set_up_arithmetic_state(state);
    for (auto _ : run) {
        workload(state);
        keep_work(&state);
    }
}

template <const std::string_view &blocks>
void reference_pass(benchmark::State &run) {
    arithmetic_state state;
    set_up_arithmetic_state(state);
    workload_reference::shared_table fpu6 = workload_reference::initial_fpu6();
    for (auto _ : run) {
        workload_reference::run(blocks, state, fpu6);
        keep_work(&state);
    }
}

BENCHMARK(engine_pass<workload_0>)->Name("workload_0/engine");
BENCHMARK(reference_pass<workload_tables::workload_0_blocks>)->Name("workload_0/reference");
BENCHMARK(engine_pass<workload_2>)->Name("workload_2/engine");
BENCHMARK(reference_pass<workload_tables::workload_2_blocks>)->Name("workload_2/reference");
BENCHMARK(engine_pass<workload_4>)->Name("workload_4/engine");
BENCHMARK(reference_pass<workload_tables::workload_4_blocks>)->Name("workload_4/reference");

}  // namespace

BENCHMARK_MAIN();
