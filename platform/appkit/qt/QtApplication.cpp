#include "platform/appkit/qt/QtApplication.h"

#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/appkit/qt/QtControls.h"
#include "platform/appkit/qt/QtRunLoop.h"
#include "platform/appkit/sandbox.h"
#include "platform/foundation/foundation.h"

namespace appkit::qt {

void terminate(int status) {
    std::fflush(nullptr);
    _exit(status);
}

namespace {

[[noreturn]] void fail(const QString &message) {
    std::fprintf(stderr, "korvane: %s\n", qPrintable(message));
    terminate(1);
}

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

// The dock's stand-in, where the desktop has a tray: its menu holds Quit.
void showTrayIcon(QApplication &application) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    auto *tray = new QSystemTrayIcon(application.style()->standardIcon(QStyle::SP_ComputerIcon), &application);
    auto *menu = new QMenu;
    QObject::connect(menu->addAction(QObject::tr("Quit %1").arg(QApplication::applicationName())),
                     &QAction::triggered, [] { terminate(0); });
    tray->setContextMenu(menu);
    tray->setToolTip(QApplication::applicationName());
    tray->show();
}

}  // namespace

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
    auto *launched = new LaunchedApplication{new QApplication(qt_argc, qt_argv.data()), {}};
    QApplication::setApplicationName(info.value(QStringLiteral("CFBundleName"), QStringLiteral("Korvane")).toString());
    QApplication::setQuitOnLastWindowClosed(false);
    foundation::setMainRunLoop(new QtRunLoop);
    showTrayIcon(*launched->application);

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
