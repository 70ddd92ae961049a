#pragma once
// The platform services that the application's objects use beyond the root class and the
// main run loop: the log, formatted strings, the thread object and the autorelease pool.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/RunLoop.h"

namespace foundation {

// One line, printf style, to standard error and to the system log, stamped with the local
// time, the process name, the process id and the thread id. A message's own trailing
// newline ends the line rather than adding an empty one.
void NSLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct NSString {
    // A string made printf style.
    static std::string stringWithFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
};

// A thread that runs one method of one object. The target is held strongly from
// initWithTarget until the method returns; the thread is detached and never joined.
class NSThread : public NSObject {
public:
    template <class Target>
    NSThread &initWithTarget(std::shared_ptr<Target> target, void (Target::*selector)(void *), void *object) {
        body_ = [target = std::move(target), selector, object] { ((*target).*selector)(object); };
        return *this;
    }

    // Begins the method on a new thread. False when no thread could be made, or the body
    // was already started or never set; then nothing runs and the target is let go.
    bool start();

    // Marks the thread cancelled; the body may look at the mark, nothing else happens.
    void cancel();
    bool isCancelled() const;

private:
    std::function<void()> body_;
    std::atomic<bool> cancelled_{false};
};

// A scope that holds the objects handed to it on its thread and lets them go when it
// closes, the last one first. Pools nest; an object goes to the innermost open one.
class NSAutoreleasePool {
public:
    NSAutoreleasePool();
    ~NSAutoreleasePool();
    NSAutoreleasePool(const NSAutoreleasePool &) = delete;
    NSAutoreleasePool &operator=(const NSAutoreleasePool &) = delete;

    // Hands `object` to the calling thread's innermost pool; with none open it is let go
    // at once.
    static void addObject(std::shared_ptr<const void> object);

private:
    NSAutoreleasePool *outer_;
    std::vector<std::shared_ptr<const void>> objects_;
};

}  // namespace foundation
