// The application in this process, launched from its real bundle and nib on the offscreen
// platform, driven through its widgets as a user would: the state at launch, start and
// stop with the burn workers they make and end, and closing the window mid-burn.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>
#include <cctype>
#include <cmath>
#include <optional>

#include "app/KorvaneAppDelegate.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/qt/QtApplication.h"

namespace {

QMainWindow *mainWindow() {
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<QMainWindow *>(widget); window && window->objectName() == "window") return window;
    }
    return nullptr;
}

// What the window shows: its buttons and menu as text, the menu's items, the selected
// index.
struct WindowState {
    QString controls;
    QStringList items;
    int selected;
};

WindowState windowState() {
    QMainWindow *window = mainWindow();
    auto describe = [](const char *name, QWidget *control, bool with_shown) {
        return QString::fromLatin1(name) + (with_shown ? (control->isHidden() ? " hidden" : " shown") : "") +
               (control->isEnabled() ? " enabled" : " disabled");
    };
    auto *menu = window->findChild<QComboBox *>("threadCountMenu");
    WindowState state{describe("start", window->findChild<QPushButton *>("startButton"), true) + ", " +
                          describe("stop", window->findChild<QPushButton *>("stopButton"), true) + ", " +
                          describe("menu", menu, false),
                      {},
                      menu->currentIndex()};
    for (int i = 0; i < menu->count(); ++i) state.items << menu->itemText(i);
    return state;
}

const QString kCoolState = "start shown enabled, stop hidden disabled, menu enabled";
const QString kBurnState = "start hidden disabled, stop shown enabled, menu disabled";
// A stop request leaves the hidden stop button enabled.
const QString kCoolStateAfterStop = "start shown enabled, stop hidden enabled, menu enabled";

std::optional<WindowState> state_at_launch;
std::optional<WindowState> state_after_launch_handler;

// The real delegate, watched: what the window shows when launching finishes, and after
// the delegate's own handler has run.
class WatchedAppDelegate final : public KorvaneAppDelegate {
public:
    void applicationDidFinishLaunching(const appkit::NSNotification &notification) override {
        state_at_launch = windowState();
        KorvaneAppDelegate::applicationDidFinishLaunching(notification);
        state_after_launch_handler = windowState();
    }
};

int processorCount() {
    QFile stat("/proc/stat");
    if (!stat.open(QIODevice::ReadOnly)) return 1;
    int count = 0;
    for (const QByteArray &line : stat.readAll().split('\n')) {
        count += line.startsWith("cpu") && line.size() > 3 && std::isdigit(static_cast<unsigned char>(line[3]));
    }
    return count;
}

int threadCount() { return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

class AppWindowTest : public QObject {
    Q_OBJECT

    const int maximum_ = static_cast<int>(std::ceil(4.5 * processorCount()));

    void burnAndCool(int index) {
        QMainWindow *window = mainWindow();
        auto *start = window->findChild<QPushButton *>("startButton");
        auto *stop = window->findChild<QPushButton *>("stopButton");
        auto *menu = window->findChild<QComboBox *>("threadCountMenu");
        menu->setCurrentIndex(index);
        const int before = threadCount();

        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(windowState().controls, kBurnState);
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before + index + 1, 10000);

        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(windowState().controls, kCoolStateAfterStop);
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before, 10000);
    }

private slots:
    void opensInTheCoolStateWithTheMaximumSelectedBeforeLaunchFinishes() {
        QVERIFY(state_at_launch.has_value());
        QStringList items;
        for (int n = 1; n < maximum_; ++n) items << QString::asprintf("%03d", n);
        items << QString::asprintf("Max(%03d)", maximum_);
        for (const WindowState &state : {*state_at_launch, *state_after_launch_handler, windowState()}) {
            QCOMPARE(state.controls, kCoolState);
            QCOMPARE(state.items, items);
            QCOMPARE(state.selected, maximum_ - 1);
        }
        QVERIFY(mainWindow()->isVisible());
    }

    void startsAndStopsAFewWorkers() { burnAndCool(1); }

    // Closing the window mid-burn where no tray holds Quit (this platform has none): the
    // close is refused and the window minimised, still there with its menu; nothing else
    // changes, and the workers burn on.
    void closingTheWindowMinimisesItAndTheBurnGoesOn() {
        QMainWindow *window = mainWindow();
        auto *menu = window->findChild<QComboBox *>("threadCountMenu");
        menu->setCurrentIndex(1);
        const int before = threadCount();
        QTest::mouseClick(window->findChild<QPushButton *>("startButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before + 2, 10000);

        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(window->isMinimized());
        QCOMPARE(windowState().controls, kBurnState);
        QTest::qWait(300);
        QCOMPARE(threadCount(), before + 2);

        window->showNormal();
        QTest::mouseClick(window->findChild<QPushButton *>("stopButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(threadCount(), before, 10000);
        QVERIFY(!window->isMinimized());
    }

    // Every processor's worth and more: the release build only (see CMakeLists.txt).
    void startsAndStopsTheMaximum() { burnAndCool(maximum_ - 1); }
};

}  // namespace

int main(int argc, char *argv[]) {
    appkit::NibClassRegistry classes = appkit::NibClassRegistry::shared();
    classes.add(appkit::NibClass::of<WatchedAppDelegate>("KorvaneAppDelegate")
                    .outlet("window", &KorvaneAppDelegate::setWindow));
    const char *launch_argv[] = {argv[0], nullptr};
    appkit::qt::launch(1, launch_argv, appkit::qt::kMainBundle, classes);
    AppWindowTest test;
    // As the application's quit does: the nib's objects and their threads are never torn down.
    appkit::qt::terminate(QTest::qExec(&test, argc, argv));
}

#include "app_window_test.moc"
