#include "platform/appkit/qt/QtApplication.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>
#include <QXmlStreamReader>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/appkit/qt/QtControls.h"
#include "platform/appkit/qt/QtRunLoop.h"
#include "platform/appkit/sandbox.h"
#include "platform/foundation/foundation.h"

namespace appkit::qt {

namespace {

// Set once the application object is whole: before that there is nothing on screen to
// take away, and the object must not be asked about its windows.
bool application_ready = false;
QPointer<QSystemTrayIcon> tray_icon;

// Waits until the display server has carried out every request sent so far, so that the
// windows are gone from the screen before the process ends. The process's end itself
// closes the connection only after the kernel has given back its memory, which for the
// largest burn is seconds.
void flushDisplay() {
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) return;
    xcb_connection_t *connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

[[noreturn]] void endProcess(int status) {
    std::fflush(nullptr);
    _exit(status);
}

[[noreturn]] void fail(const QString &message) {
    std::fprintf(stderr, "korvane: %s\n", qPrintable(message));
    endProcess(1);
}

}  // namespace

void terminate(int status) {
    if (application_ready) {
        for (QWidget *window : QApplication::topLevelWidgets()) window->hide();
        if (tray_icon) tray_icon->hide();
        flushDisplay();
    }
    endProcess(status);
}

namespace {

QByteArray readBundleFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// A property list whose top level is a dictionary of strings and booleans: all that the
// bundle's two lists hold.
QVariantMap readPropertyList(const QString &path) {
    QXmlStreamReader xml(readBundleFile(path));
    QVariantMap values;
    if (!xml.readNextStartElement() || xml.name() != u"plist" || !xml.readNextStartElement() || xml.name() != u"dict") {
        xml.raiseError(QStringLiteral("the top level is not <plist><dict>"));
    }
    while (!xml.hasError() && xml.readNextStartElement()) {
        if (xml.name() != u"key") {
            xml.raiseError(QStringLiteral("<%1> where a <key> belongs").arg(xml.name()));
            break;
        }
        const QString key = xml.readElementText();
        if (!xml.readNextStartElement()) {
            xml.raiseError(QStringLiteral("the key %1 has no value").arg(key));
            break;
        }
        if (xml.name() == u"string") {
            values.insert(key, xml.readElementText());
        } else if (xml.name() == u"true" || xml.name() == u"false") {
            values.insert(key, xml.name() == u"true");
            xml.skipCurrentElement();
        } else {
            xml.raiseError(QStringLiteral("the key %1 has a value of the unknown kind <%2>").arg(key, xml.name()));
        }
    }
    if (xml.hasError()) {
        fail(QStringLiteral("%1 is not well formed: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber()));
    }
    return values;
}

// What was tried to find a display, for the message when none opens.
QString displaysTried() {
    auto named = [](const char *variable) {
        const QString name = QLatin1String(variable);
        return qEnvironmentVariableIsEmpty(variable)
                   ? QStringLiteral("%1 is not set").arg(name)
                   : QStringLiteral("%1=%2 could not be opened").arg(name, qEnvironmentVariable(variable));
    };
    QString tried;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        tried = QStringLiteral("the platform QT_QPA_PLATFORM=%1 did not start; ")
                    .arg(qEnvironmentVariable("QT_QPA_PLATFORM"));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        return tried + QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    return tried + named("DISPLAY") + QStringLiteral("; ") + named("WAYLAND_DISPLAY");
}

// Qt's messages while the application object is made: held back, so that a launch without
// a display says so in one line of our own instead of Qt's fatal advice; handed on as
// they came once the object stands. The platform's threads, started meanwhile, may log too.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
std::mutex held_messages_lock;
std::vector<HeldMessage> held_messages;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    // Qt ends the launch with a fatal message when no platform could be opened; any other
    // fatal fault is told as Qt words it, in its first line.
    if (type == QtFatalMsg) {
        if (text.contains(QLatin1String("Qt platform plugin"))) {
            fail(QStringLiteral("no display to open the window on (%1)").arg(displaysTried()));
        }
        fail(text.section(QLatin1Char('\n'), 0, 0));
    }
    const std::lock_guard lock(held_messages_lock);
    held_messages.push_back({type, QByteArray(context.category), text});
}

QApplication *makeApplication(int &argc, char **argv) {
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    auto *application = new QApplication(argc, argv);
    qInstallMessageHandler(previous);
    const std::lock_guard lock(held_messages_lock);
    for (const HeldMessage &message : held_messages) {
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
                          message.text);
    }
    held_messages.clear();
    return application;
}

}  // namespace

bool trayHoldsQuit() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    if (!tray_icon) {
        // The dock's stand-in: its menu holds Quit. Made when a tray is first seen, which
        // may be after the launch.
        tray_icon = new QSystemTrayIcon(qApp->style()->standardIcon(QStyle::SP_ComputerIcon), qApp);
        auto *menu = new QMenu;
        QObject::connect(menu->addAction(QObject::tr("Quit %1").arg(QApplication::applicationName())),
                         &QAction::triggered, [] { terminate(0); });
        tray_icon->setContextMenu(menu);
        tray_icon->setToolTip(QApplication::applicationName());
    }
    tray_icon->show();
    return true;
}

LaunchedApplication &launch(int argc, const char *argv[], const QString &bundle, const NibClassRegistry &classes) {
    const QVariantMap info = readPropertyList(bundle + QStringLiteral("/Info.plist"));
    const QVariantMap entitlements = readPropertyList(bundle + QStringLiteral("/entitlements.plist"));
    const QString nib_name = info.value(QStringLiteral("NSMainNibFile")).toString();
    if (nib_name.isEmpty()) fail(QStringLiteral("%1/Info.plist names no main nib (NSMainNibFile)").arg(bundle));

    // Before any thread exists, so that every thread of the process is inside.
    if (entitlements.value(QStringLiteral("security.app-sandbox")).toBool()) {
        for (const std::string &missing : enterAppSandbox()) {
            foundation::NSLog("sandbox: not applied: %s", missing.c_str());
        }
    }

    // Qt keeps a reference to the argument count and may rewrite the vector: both live
    // as long as the application object, which is the process.
    static int qt_argc = argc;
    static std::vector<char *> qt_argv = [&] {
        std::vector<char *> copy;
        for (int i = 0; i < argc; ++i) copy.push_back(qstrdup(argv[i]));
        copy.push_back(nullptr);
        return copy;
    }();
    auto *launched = new LaunchedApplication{makeApplication(qt_argc, qt_argv.data()), {}};
    application_ready = true;
    QApplication::setApplicationName(info.value(QStringLiteral("CFBundleName"), QStringLiteral("Korvane")).toString());
    QApplication::setQuitOnLastWindowClosed(false);
    foundation::setMainRunLoop(new QtRunLoop);
    trayHoldsQuit();

    const QByteArray nib_text = readBundleFile(bundle + QLatin1Char('/') + nib_name + QStringLiteral(".nib.json"));
    QtControlFactory controls(QApplication::applicationName());
    launched->nib = loadNib(nib_name.toStdString(), std::string_view(nib_text.constData(), nib_text.size()), classes,
                            controls);
    if (!launched->nib.error.empty()) fail(QString::fromStdString(launched->nib.error));
    return *launched;
}

}  // namespace appkit::qt

namespace appkit {

int NSApplicationMain(int argc, const char *argv[]) {
    qt::LaunchedApplication &launched = qt::launch(argc, argv, qt::kMainBundle, NibClassRegistry::shared());
    qt::terminate(launched.application->exec());
}

}  // namespace appkit
