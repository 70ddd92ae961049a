// TEMPORARY stand-ins until the workloads land; reverted before merging main.
#include "sweat house/workloads.h"
void set_up_arithmetic_state(arithmetic_state &s) { s = {}; s.alu2[0] = 12345; s.cursor = 568734569; }
static void work(arithmetic_state &s, int k) {
    for (int n = 0; n < 388; ++n) {
        const auto i = (s.cursor + n) % 256;
        s.alu2[i] = s.alu2[i] * (s.cursor + n + k) + 1;
        s.fpu1[i] = s.fpu1[i] * 0.5L + 1.0L;
    }
    s.cursor += 388;
}
void workload_0(arithmetic_state &s) { work(s, 0); }
void workload_2(arithmetic_state &s) { work(s, 2); }
void workload_4(arithmetic_state &s) { work(s, 4); }
