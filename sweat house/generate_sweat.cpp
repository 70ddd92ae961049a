#include "sweat house/generate_sweat.h"

// ---- arithmetic workloads ------------------------------------------------------------


// ---- worker pool and burn worker -----------------------------------------------------

