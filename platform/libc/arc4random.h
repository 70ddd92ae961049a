#pragma once
#include <cstdint>

namespace libc {

// A whole number drawn uniformly from 0 to upper_bound - 1 (0 when upper_bound < 2).
uint32_t arc4random_uniform(uint32_t upper_bound);

}  // namespace libc
