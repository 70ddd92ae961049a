// Asks an X window to close as a window manager's close button does: a WM_DELETE_WINDOW
// message. With --window-manager it asks the running window manager to close the window
// (_NET_CLOSE_WINDOW), which then sends that message itself, as after a click on its
// close button.
// Usage: x11_close_window [--window-manager] WINDOW-ID (decimal or 0x hex).
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[]) {
    const bool through_window_manager = argc == 3 && std::strcmp(argv[1], "--window-manager") == 0;
    if (argc != 2 && !through_window_manager) {
        std::fprintf(stderr, "usage: %s [--window-manager] WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(argv[argc - 1], nullptr, 0);
    event.xclient.format = 32;
    Status sent = 0;
    if (through_window_manager) {
        event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // the request comes from a pager, as a user's
        sent = XSendEvent(display, DefaultRootWindow(display), False,
                          SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    }
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}
