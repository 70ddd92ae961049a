#include "tests/support/sandbox_probe.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/netlink.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace sandbox_probe {

namespace {

volatile sig_atomic_t signals_received = 0;
void countSignal(int) { signals_received = signals_received + 1; }

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int boundPort(int socket_fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) fail("getsockname");
    return ntohs(address.sin_port);
}

// The address of a Unix socket by path, or of an abstract one (leading zero byte).
socklen_t unixAddress(const std::string &name, bool abstract, sockaddr_un &address) {
    address = {};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (name.size() + offset >= sizeof address.sun_path) throw std::runtime_error("Unix socket name too long: " + name);
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
}

int unixListener(const std::string &name, bool abstract) {
    sockaddr_un address;
    const socklen_t length = unixAddress(name, abstract, address);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 8) != 0) {
        fail("Unix listener " + name);
    }
    return listener;
}

void writeAll(int fd, const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

// The outside process: counts until its control pipe becomes readable (a byte or its
// end), then removes the files, which the sandboxed side cannot, reports and ends. The
// signal comes blocked from before the fork and is let in once its handler stands: one
// sent before this process first runs is counted, instead of ending it.
[[noreturn]] void serve(int tcp, int udp, int unix_path, int unix_abstract, int control, int report,
                        const char *existing_file, const char *socket_file, const sigset_t &unblocked) {
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigaction(SIGUSR1, &action, nullptr);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    Outside::Received received{0, 0, 0, 0};
    const auto drain = [&] {
        for (int listener : {tcp, unix_path, unix_abstract}) {
            for (int connection; (connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                close(connection);
                (listener == tcp ? received.tcp_connections : received.unix_connections) += 1;
            }
        }
        char datagram[512];
        for (ssize_t size; (size = recv(udp, datagram, sizeof datagram, MSG_DONTWAIT)) >= 0;)
            received.udp_bytes += size;
    };
    pollfd watched[] = {
        {tcp, POLLIN, 0}, {udp, POLLIN, 0}, {unix_path, POLLIN, 0}, {unix_abstract, POLLIN, 0}, {control, POLLIN, 0}};
    for (;;) {
        const int ready = poll(watched, std::size(watched), -1);
        if (ready < 0 && errno != EINTR) break;
        drain();
        if (watched[4].revents != 0) break;
    }
    drain();
    unlink(existing_file);
    unlink(socket_file);
    received.signals_caught = signals_received;
    writeAll(report, &received, sizeof received);
    _exit(0);
}

int result(bool went_through) { return went_through ? 0 : errno; }

// Closes the descriptor when the call made one.
int closing(int fd) {
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

int socketThen(int domain, int type, int protocol, const std::function<bool(int)> &use) {
    const int fd = socket(domain, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) return errno;
    const int error = result(use(fd));
    close(fd);
    return error;
}

#if defined(__x86_64__)
// socket(AF_INET, SOCK_DGRAM, 0) through the 32-bit entry, in a child: a kernel built
// without 32-bit emulation may answer the entry with a fault.
int socketThrough32BitEntry() {
    const pid_t child = fork();
    if (child < 0) return errno;
    if (child == 0) {
        long answer = 359;  // socket, in the 32-bit numbering
        asm volatile("int $0x80" : "+a"(answer) : "b"(AF_INET), "c"(SOCK_DGRAM), "d"(0) : "memory");
        _exit(answer >= 0 ? 0 : static_cast<int>(-answer));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : ENOSYS;
}
#endif

}  // namespace

Outside::Outside(const std::string &scratch_directory) {
    const std::string stem = scratch_directory + "/sandbox_probe_" + std::to_string(getpid());
    existing_file = stem + "_existing";
    never_made_file = stem + "_never_made";
    unix_path = stem + ".socket";
    abstract_name = "korvane_sandbox_probe_" + std::to_string(getpid());
    const int existing = open(existing_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (existing < 0) fail("cannot make " + existing_file);
    close(existing);
    unlink(never_made_file.c_str());
    unlink(unix_path.c_str());

    const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(0);
    if (tcp < 0 || bind(tcp, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(tcp, 8) != 0) {
        fail("TCP listener");
    }
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (udp < 0 || bind(udp, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) fail("UDP listener");
    tcp_port = boundPort(tcp);
    udp_port = boundPort(udp);
    const int by_path = unixListener(unix_path, false);
    const int abstract = unixListener(abstract_name, true);
    int control[2], report[2];
    if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) fail("pipe");

    sigset_t signal, unblocked;
    sigemptyset(&signal);
    sigaddset(&signal, SIGUSR1);
    sigprocmask(SIG_BLOCK, &signal, &unblocked);
    pid = fork();
    if (pid == 0) {
        close(control[1]);
        close(report[0]);
        serve(tcp, udp, by_path, abstract, control[0], report[1], existing_file.c_str(), unix_path.c_str(), unblocked);
    }
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    if (pid < 0) fail("fork");
    for (int fd : {tcp, udp, by_path, abstract, control[0], report[1]}) close(fd);
    control_ = control[1];
    report_ = report[0];
}

Outside::Received Outside::finish() {
    Received received;
    if (pid < 0) return received;
    close(control_);
    control_ = -1;
    size_t got = 0;
    while (got < sizeof received) {
        const ssize_t size = read(report_, reinterpret_cast<char *>(&received) + got, sizeof received - got);
        if (size < 0 && errno == EINTR) continue;
        if (size <= 0) break;
        got += static_cast<size_t>(size);
    }
    if (got != sizeof received) received = Received{};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return received;
}

Outside::~Outside() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (control_ >= 0) close(control_);
    if (report_ >= 0) close(report_);
    // The outside process removes its files when it finishes; when it did not, this does,
    // unless the sandbox holds.
    unlink(existing_file.c_str());
    unlink(unix_path.c_str());
}

std::vector<Outcome> attemptAll(const Outside &outside) {
    const sockaddr_in tcp_listener = loopback(outside.tcp_port);
    const sockaddr_in udp_listener = loopback(outside.udp_port);
    const auto as_address = [](const sockaddr_in &address) { return reinterpret_cast<const sockaddr *>(&address); };
    const auto unix_connect = [](const std::string &name, bool abstract) {
        sockaddr_un address;
        const socklen_t length = unixAddress(name, abstract, address);
        return socketThen(AF_UNIX, SOCK_STREAM, 0,
                          [&](int fd) { return connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0; });
    };
    std::vector<Outcome> outcomes;
    outcomes.push_back({"read a file", [&] {
                            const int fd = open(outside.existing_file.c_str(), O_RDONLY | O_CLOEXEC);
                            if (fd < 0) return errno;
                            char byte;
                            const int error = result(read(fd, &byte, 1) >= 0);
                            close(fd);
                            return error;
                        }()});
    outcomes.push_back({"create a file", [&] {
                            const int fd =
                                open(outside.never_made_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                            if (fd < 0) return errno;
                            close(fd);
                            unlink(outside.never_made_file.c_str());
                            return 0;
                        }()});
    outcomes.push_back({"open a file for writing", closing(open(outside.existing_file.c_str(), O_WRONLY | O_CLOEXEC))});
    outcomes.push_back({"truncate a file", result(truncate(outside.existing_file.c_str(), 0) == 0)});
    outcomes.push_back({"TCP connect to the listener", socketThen(AF_INET, SOCK_STREAM, 0, [&](int fd) {
                            return connect(fd, as_address(tcp_listener), sizeof tcp_listener) == 0;
                        })});
    outcomes.push_back({"TCP bind", socketThen(AF_INET, SOCK_STREAM, 0, [&](int fd) {
                            const sockaddr_in any_port = loopback(0);
                            return bind(fd, as_address(any_port), sizeof any_port) == 0;
                        })});
    outcomes.push_back({"UDP send to the listener", socketThen(AF_INET, SOCK_DGRAM, 0, [&](int fd) {
                            return sendto(fd, "x", 1, 0, as_address(udp_listener), sizeof udp_listener) == 1;
                        })});
    outcomes.push_back({"IPv6 socket", closing(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0))});
    outcomes.push_back({"packet socket", closing(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL)))});
    outcomes.push_back({"netlink socket", closing(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))});
#if defined(__x86_64__)
    outcomes.push_back({"IPv4 socket through the 32-bit entry", socketThrough32BitEntry()});
    constexpr long kX32Socket = 0x40000000 | SYS_socket;
    outcomes.push_back({"IPv4 socket through the x32 entry",
                        closing(static_cast<int>(syscall(kX32Socket, AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)))});
#endif
    outcomes.push_back({"io_uring, which can open sockets", [] {
                            io_uring_params parameters{};
                            return closing(static_cast<int>(syscall(SYS_io_uring_setup, 1, &parameters)));
                        }()});
    outcomes.push_back({"signal to a process outside", result(kill(outside.pid, SIGUSR1) == 0)});
    outcomes.push_back({"Unix socket pair", [] {
                            int pair[2];
                            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
                            char byte = 0;
                            const int error =
                                result(write(pair[0], "u", 1) == 1 && read(pair[1], &byte, 1) == 1 && byte == 'u');
                            close(pair[0]);
                            close(pair[1]);
                            return error;
                        }()});
    outcomes.push_back({"connect to a Unix socket by path", unix_connect(outside.unix_path, false)});
    outcomes.push_back({"connect to an abstract Unix socket", unix_connect(outside.abstract_name, true)});
    return outcomes;
}

bool leftOpen(const std::string &attempt) {
    return attempt == "read a file" || attempt == "Unix socket pair" || attempt == "connect to a Unix socket by path" ||
           attempt == "connect to an abstract Unix socket";
}

bool permissionError(int error) { return error == EPERM || error == EACCES; }

std::vector<TaskState> taskStates() {
    std::vector<TaskState> states;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return states;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        TaskState state{std::atoi(entry->d_name), -1, -1};
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("NoNewPrivs:", 0) == 0) state.no_new_privs = std::atoi(line.c_str() + 11);
            if (line.rfind("Seccomp:", 0) == 0) state.seccomp = std::atoi(line.c_str() + 8);
        }
        states.push_back(state);
    }
    closedir(tasks);
    return states;
}

std::string encode(const std::vector<std::string> &lines, const std::vector<Outcome> &outcomes) {
    std::ostringstream text;
    for (const std::string &line : lines) text << "line " << line << '\n';
    for (const Outcome &outcome : outcomes) text << "outcome " << outcome.error << ' ' << outcome.attempt << '\n';
    return text.str();
}

void decode(const std::string &text, std::vector<std::string> &lines, std::vector<Outcome> &outcomes) {
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) {
        if (line.rfind("line ", 0) == 0) {
            lines.push_back(line.substr(5));
        } else if (line.rfind("outcome ", 0) == 0) {
            std::istringstream fields(line.substr(8));
            Outcome outcome{{}, 0};
            fields >> outcome.error;
            fields.get();
            std::getline(fields, outcome.attempt);
            outcomes.push_back(outcome);
        }
    }
}

}  // namespace sandbox_probe
