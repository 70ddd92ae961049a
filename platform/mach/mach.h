#pragma once
// The host interface as the burn model uses it: the host port, the per-processor load
// query and the release of the array that the query hands out. On Linux the processors are
// the `cpuN` lines of /proc/stat.
//
// The calls have C linkage, as on their own platform, so that tests can interpose them at
// link time (-Wl,--wrap=vm_deallocate).
#include <cstdint>

namespace mach {

using kern_return_t = int;
using natural_t = uint32_t;
using integer_t = int32_t;
using mach_port_t = natural_t;
using host_t = mach_port_t;
using vm_map_t = mach_port_t;
using processor_flavor_t = int;
using processor_info_array_t = integer_t *;
using mach_msg_type_number_t = natural_t;
using vm_address_t = uintptr_t;
using vm_size_t = uintptr_t;

inline constexpr kern_return_t KERN_SUCCESS = 0;
inline constexpr kern_return_t KERN_INVALID_ADDRESS = 1;
inline constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
inline constexpr kern_return_t KERN_FAILURE = 5;
inline constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;

// Four load counters per processor, in clock ticks, wrapping at 2^32.
inline constexpr processor_flavor_t PROCESSOR_CPU_LOAD_INFO = 2;
inline constexpr int CPU_STATE_USER = 0;
inline constexpr int CPU_STATE_SYSTEM = 1;
inline constexpr int CPU_STATE_IDLE = 2;
inline constexpr int CPU_STATE_NICE = 3;
inline constexpr int CPU_STATE_MAX = 4;

extern "C" {

// The calling task's own port, the one that vm_deallocate accepts.
extern const mach_port_t mach_task_self_;

// The host's port, the one that host_processor_info accepts.
host_t mach_host_self();

// For PROCESSOR_CPU_LOAD_INFO: the processor count, an array of CPU_STATE_MAX counters per
// processor placed in fresh pages of the process, and the array's length in elements. The
// caller gives the array back with vm_deallocate. A port other than the host's, another
// flavor, a null result place or an unreadable source gives a non-zero status and hands
// out nothing.
kern_return_t host_processor_info(host_t host, processor_flavor_t flavor, natural_t *out_processor_count,
                                  processor_info_array_t *out_processor_info,
                                  mach_msg_type_number_t *out_processor_info_count);

// Gives back [address, address + size) of memory that the host interface handed out.
kern_return_t vm_deallocate(vm_map_t target_task, vm_address_t address, vm_size_t size);

}  // extern "C"

}  // namespace mach
