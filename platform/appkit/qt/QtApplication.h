#pragma once
// The application main routine on Qt 6 Widgets, split so that a test can launch the
// application in its own process and drive the window before the event loop runs.
#include <QApplication>
#include <QString>

#include "platform/appkit/nib.h"

namespace appkit::qt {

// The bundle compiled into the executable as Qt resources: Info.plist names the main
// nib; entitlements.plist holds the entitlements.
inline const QString kMainBundle = QStringLiteral(":/bundle");

struct LaunchedApplication {
    QApplication *application;
    NibLoadResult nib;
};

// Everything that NSApplicationMain does before it runs the event loop, on the calling
// thread, which becomes the main thread: reads the bundle, enters the sandbox when the
// entitlements ask for it, creates the application object, installs the main run loop,
// loads the main nib with `classes` and finishes launching. Call once per process. When
// the bundle or its nib cannot be loaded, or no display can be opened (neither the one
// that DISPLAY or WAYLAND_DISPLAY names nor a platform that QT_QPA_PLATFORM chooses), it
// writes one line saying so to stderr and ends the process with status 1. What it
// returns lives until the process ends.
LaunchedApplication &launch(int argc, const char *argv[], const QString &bundle, const NibClassRegistry &classes);

// Ends the process at once with `status`: takes the application's windows and its tray
// icon off the screen, waits until the display has done so, flushes the standard streams
// and ends. No object of the nib is destroyed and no thread is waited for: burn workers
// and the information thread end with the process, never finding their objects gone.
[[noreturn]] void terminate(int status);

// Whether the desktop's tray shows the application's icon, whose menu holds Quit; puts
// the icon there when a tray has appeared since. Main thread, once the application
// object exists.
bool trayHoldsQuit();

}  // namespace appkit::qt
