#include "BurnModel.h"

#include "platform/foundation/foundation.h"
#include "platform/mach/mach.h"
#include "sweat house/generate_sweat.h"

BurnModel::~BurnModel() { stopBurning(); }

BurnModel &BurnModel::init() {
    setHost(mach::mach_host_self());
    setCpus(getNoOfCpus());
    return *this;
}

int32_t BurnModel::getNoOfCpus() {
    mach::natural_t processor_count = 0;
    mach::processor_info_array_t load = nullptr;
    mach::mach_msg_type_number_t load_count = 0;
    if (mach::host_processor_info(host(), mach::PROCESSOR_CPU_LOAD_INFO, &processor_count, &load, &load_count) !=
        mach::KERN_SUCCESS) {
        return 1;  // nothing was handed out
    }
    // Only the count is wanted; the counters go back unread.
    mach::vm_deallocate(mach::mach_task_self_, reinterpret_cast<mach::vm_address_t>(load),
                        load_count * sizeof(mach::integer_t));
    return static_cast<int32_t>(processor_count);
}

bool BurnModel::startBurning(int32_t thread_count) { return make_it_sweat(thread_count); }

void BurnModel::stopBurning() { stop_sweating(); }

void BurnModel::updateCpuParams() { updateCpusUsage(); }

void BurnModel::updateCpusUsage() {}

void BurnModel::tempReadCallback(xpc::xpc_object_t message) {
    const xpc::xpc_type_t type = xpc::xpc_get_type(message);
    if (type == xpc::XPC_TYPE_ERROR) {
        foundation::NSLog("issue with xpc\n");
    } else if (type == xpc::XPC_TYPE_DICTIONARY) {
        const double value = xpc::xpc_dictionary_get_double(message, "ciagne");
        // The sum is formed in double and rounded to single once; the old average widens
        // exactly.
        setAvgTemp(static_cast<float>(value + static_cast<double>(avgTemp())));
        setAvgTemp(avgTemp() * 0.5f);
    }
}
