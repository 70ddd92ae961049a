#include "platform/foundation/foundation.h"

namespace foundation {

namespace {
thread_local NSAutoreleasePool *innermost_pool = nullptr;
}

NSAutoreleasePool::NSAutoreleasePool() : outer_(innermost_pool) { innermost_pool = this; }

NSAutoreleasePool::~NSAutoreleasePool() {
    // Closed before letting go, so that whatever the objects' ends hand out goes outward.
    innermost_pool = outer_;
    while (!objects_.empty()) objects_.pop_back();
}

void NSAutoreleasePool::addObject(std::shared_ptr<const void> object) {
    if (innermost_pool != nullptr) innermost_pool->objects_.push_back(std::move(object));
}

}  // namespace foundation
