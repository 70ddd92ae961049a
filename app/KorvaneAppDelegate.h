#pragma once
// The application's delegate. It does nothing at launch and implements no other
// delegate method, so the platform's defaults hold: closing the last window does not
// quit, a quit is never refused or delayed, and the delegate is not told of it.
#include <memory>
#include <mutex>

#include "platform/appkit/appkit.h"

class KorvaneAppDelegate : public foundation::NSObject, public appkit::NSApplicationDelegate {
public:
    void applicationDidFinishLaunching(const appkit::NSNotification &notification) override;

    // The `window` outlet: weak and atomic, a read or write of it is indivisible.
    std::shared_ptr<appkit::NSWindow> window() const;
    void setWindow(const std::shared_ptr<appkit::NSWindow> &window);

private:
    // A lock rather than std::atomic<std::weak_ptr>: libstdc++ 12's version of that is
    // not lock-free either, and it reads the stored pointer outside its own lock (the
    // thread sanitizer reports the race). The outlet is set once and never read, so the
    // lock costs nothing.
    mutable std::mutex window_lock_;
    std::weak_ptr<appkit::NSWindow> window_;
};
