// Waits until an X window, and the window manager's frame around it, leave the screen,
// and prints when each did, as seconds since the epoch with microseconds (the form of
// bash's EPOCHREALTIME, so that a script can subtract the moment of its own key press).
// Usage: x11_watch_unmap WINDOW-ID [TIMEOUT-SECONDS]   (id decimal or 0x hex; default 30)
// It writes "watching" once it listens, then one line per window: "window SECONDS" and,
// when a window manager framed it, "frame SECONDS". A window destroyed counts as unmapped,
// as it does when its client's connection closes. Exit status 1 when the window does not
// exist or the time runs out first.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool window_missing = false;

int onError(Display *, XErrorEvent *error) {
    if (error->error_code == BadWindow) window_missing = true;
    return 0;
}

void printNow(const char *what) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("%s %lld.%06ld\n", what, static_cast<long long>(now.tv_sec), now.tv_nsec / 1000);
    std::fflush(stdout);
}

// The window's ancestor just below the root: the frame, or the window itself when no
// window manager framed it.
Window topLevel(Display *display, Window window) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return window;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s WINDOW-ID [TIMEOUT-SECONDS]\n", argv[0]);
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int timeout_seconds = argc == 3 ? std::atoi(argv[2]) : 30;
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    XSetErrorHandler(onError);
    const Window frame = topLevel(display, window);
    XSelectInput(display, window, StructureNotifyMask);
    if (frame != window) XSelectInput(display, frame, StructureNotifyMask);
    XSync(display, False);
    if (window_missing) {
        std::fprintf(stderr, "%s: no window %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("watching\n");
    std::fflush(stdout);

    bool window_gone = false, frame_gone = frame == window;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (!window_gone || !frame_gone) {
        while (XPending(display) == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::fprintf(stderr, "%s: still mapped after %d s\n", argv[0], timeout_seconds);
                return 1;
            }
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(left.count()));
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != UnmapNotify && event.type != DestroyNotify) continue;
        // Both kinds carry the window that changed in the same place.
        const Window changed = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
        if (changed == window && !window_gone) {
            window_gone = true;
            printNow("window");
        } else if (changed == frame && frame != window && !frame_gone) {
            frame_gone = true;
            printNow("frame");
        }
    }
    XCloseDisplay(display);
    return 0;
}
