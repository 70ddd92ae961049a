// The sandbox from inside the launched application (this process, launched from the real
// bundle on the X display): writing to the file system and TCP connect fail with a
// permission error, while reading still works and the window reaches the screen drawn.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QWindow>
#include <cerrno>

#include "platform/appkit/nib.h"
#include "platform/appkit/qt/QtApplication.h"

namespace {

// A listening TCP socket on 127.0.0.1, made before the sandbox; returns its port.
int listenOnLoopback(int &listener) {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

// 0 when connecting to the port succeeds, else the errno.
int connectError(int port) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const int result = connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    close(client);
    return result;
}

// 0 when opening succeeds, else the errno.
int openError(const QString &path, int flags) {
    const int fd = open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

TEST(SandboxTest, RefusesWritesAndTcpConnectWhileTheWindowDraws) {
    // In the build tree rather than a temporary directory: nothing could remove one once
    // the sandbox holds.
    const QDir scratch(QStringLiteral(KORVANE_TEST_SCRATCH));
    const QString existing = scratch.filePath("sandbox_test_existing");
    const QString fresh = scratch.filePath("sandbox_test_never_made");
    ASSERT_EQ(openError(fresh, O_RDONLY), ENOENT);
    ASSERT_EQ(openError(existing, O_WRONLY | O_CREAT), 0);
    int listener = -1;
    const int port = listenOnLoopback(listener);
    ASSERT_GT(port, 0);
    // Before the launch both work, so the refusals below are the sandbox's.
    ASSERT_EQ(connectError(port), 0);
    ASSERT_EQ(openError(existing, O_WRONLY), 0);

    const char *argv[] = {"korvane", nullptr};
    appkit::qt::launch(1, argv, appkit::qt::kMainBundle, appkit::NibClassRegistry::shared());

    EXPECT_EQ(openError(existing, O_WRONLY), EACCES);
    EXPECT_EQ(openError(fresh, O_WRONLY | O_CREAT), EACCES);
    EXPECT_EQ(connectError(port), EACCES);
    EXPECT_EQ(openError(existing, O_RDONLY), 0);
    EXPECT_EQ(openError("/proc/stat", O_RDONLY), 0);

    QMainWindow *window = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == "window") window = qobject_cast<QMainWindow *>(widget);
    }
    ASSERT_NE(window, nullptr);
    // What the X server holds of the window, once it is on screen and painted.
    QElapsedTimer waited;
    waited.start();
    QSet<QRgb> colours;
    while (colours.size() < 3 && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) continue;
        const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
        colours.clear();
        for (int y = 0; y < shot.height(); y += 2) {
            for (int x = 0; x < shot.width(); x += 2) colours.insert(shot.pixel(x, y));
        }
    }
    EXPECT_GE(colours.size(), 3) << "the window on the display is blank";
    close(listener);
}

}  // namespace

int main(int argc, char *argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    // As the application's quit does: the launched nib is never torn down.
    appkit::qt::terminate(RUN_ALL_TESTS());
}
