#pragma once
// Internal to platform/mach and its tests: the processor load query over a given
// /proc/stat-format file, so that tests can point it at a source of their own.
#include "platform/mach/mach.h"

namespace mach::internal {

kern_return_t processor_load_info(const char *source_path, natural_t *out_processor_count,
                                  processor_info_array_t *out_processor_info,
                                  mach_msg_type_number_t *out_processor_info_count);

}  // namespace mach::internal
