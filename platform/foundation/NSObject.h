#pragma once
// The root of the application's objects. Objects are made in two phases: constructed
// (always inside a std::shared_ptr), then sent `init` once, so that `init` may hand out
// the object's own strong reference. The destructor plays `dealloc`.
#include <memory>

namespace foundation {

class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject &) = delete;
    NSObject &operator=(const NSObject &) = delete;
    virtual ~NSObject() = default;

    // Sent by the nib loader once every object of the nib exists and every outlet is set.
    virtual void awakeFromNib() {}
};

// A strong reference to any object, as an action's sender.
using id = std::shared_ptr<NSObject>;

}  // namespace foundation
