#include "app/KorvaneAppDelegate.h"

void KorvaneAppDelegate::applicationDidFinishLaunching(const appkit::NSNotification &) {}

std::shared_ptr<appkit::NSWindow> KorvaneAppDelegate::window() const {
    std::lock_guard lock(window_lock_);
    return window_.lock();
}

void KorvaneAppDelegate::setWindow(const std::shared_ptr<appkit::NSWindow> &window) {
    std::lock_guard lock(window_lock_);
    window_ = window;
}
