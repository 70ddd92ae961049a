#pragma once
// TEMPORARY stand-in until the workloads land; reverted before merging main.
#include <cstdint>
struct arithmetic_state {
    uint64_t alu1[256];
    uint64_t alu2[256];
    long double fpu1[256];
    uint64_t cursor;
};
void set_up_arithmetic_state(arithmetic_state &state);
void workload_0(arithmetic_state &state);
void workload_2(arithmetic_state &state);
void workload_4(arithmetic_state &state);
inline void keep_work(const void *p) { asm volatile("" : : "r"(p) : "memory"); }
