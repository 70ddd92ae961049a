#pragma once
// A slow, independent reading of the arithmetic workloads for the tests and the figures.
// It shares only the block strings and the statement tables with the engine, and walks
// them as data at run time: indices are reduced modulo 256 as they are met, and the
// conversions are the compiler's own (exact, with branches), not the engine's.
#include <array>
#include <string_view>

#include "sweat house/workloads.h"

namespace workload_reference {

// The reference's own copy of the shared table, owned by the caller.
using shared_table = std::array<long double, arithmetic_entries>;

// The shared table as the program is loaded.
shared_table initial_fpu6();

// One pass of the workload whose block string is `blocks` on `state` and `fpu6`.
void run(std::string_view blocks, arithmetic_state &state, shared_table &fpu6);

// Entry of a moving step: step n of a pass that began with cursor c.
uint8_t moving_entry(uint64_t c, uint64_t n);

// u64 as the reference defines it: the truncation of 0 <= v < 2^64, and 2^63 for any
// larger operand, where the conversion has no value of its own.
uint64_t to_unsigned(long double v);

}  // namespace workload_reference
