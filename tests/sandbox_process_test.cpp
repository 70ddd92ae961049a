// The sandbox entered as the launch enters it, in a child process that needs no display
// (so the sanitizer builds run it too): every attempt from inside against a process
// outside, each thread's state, and, with the kernel's answers to the version query and to
// the seccomp call faked through a link seam on syscall(), which restrictions a kernel
// without the newer Landlock ABIs, without Landlock or without seccomp leaves out, with
// the rest still in force. The faked cases hand the real kernel the ruleset built for the
// faked ABI, so what they show is what such a kernel would enforce.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/appkit/sandbox.h"
#include "tests/support/sandbox_probe.h"

namespace {

// What the faked kernel answers; zero fields pass the call to the real kernel.
struct FakeKernel {
    long landlock_abi = 0;   // the answer to the version query
    int landlock_error = 0;  // or the version query fails with this
    int seccomp_error = 0;   // the seccomp call fails with this
};
FakeKernel fake;

}  // namespace

extern "C" long __real_syscall(long number, ...);

extern "C" long __wrap_syscall(long number, ...) {
    va_list arguments;
    va_start(arguments, number);
    long argument[6];
    for (long &each : argument) each = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_landlock_create_ruleset && argument[0] == 0 && argument[2] == LANDLOCK_CREATE_RULESET_VERSION) {
        if (fake.landlock_error != 0) {
            errno = fake.landlock_error;
            return -1;
        }
        if (fake.landlock_abi != 0) return fake.landlock_abi;
    }
    if (number == SYS_seccomp && fake.seccomp_error != 0) {
        errno = fake.seccomp_error;
        return -1;
    }
    return __real_syscall(number, argument[0], argument[1], argument[2], argument[3], argument[4], argument[5]);
}

namespace {

using sandbox_probe::Outcome;
using sandbox_probe::Outside;

long realLandlockAbi() {
    return __real_syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

// Runs `body` in a child process (forked while this process has one thread) and gives
// what it wrote, or a note on how it ended when it did not end with status 0.
std::string inChild(const std::function<std::string()> &body) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) return "pipe failed";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string text = body();
        for (size_t written = 0; written < text.size();) {
            const ssize_t size = write(channel[1], text.data() + written, text.size() - written);
            if (size <= 0) _exit(2);
            written += static_cast<size_t>(size);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t size; (size = read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (size < 0 && errno == EINTR) continue;
        if (size < 0) break;
        text.append(buffer, static_cast<size_t>(size));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "\nchild ended with status " + std::to_string(status);
    return text;
}

struct Attempts {
    std::vector<std::string> lines;  // what could not be applied
    std::vector<Outcome> outcomes;
    Outside::Received received;
};

// Every attempt from a child that entered the sandbox first (or, for the baseline, did
// not), against a fresh process outside.
Attempts attemptFromChild(bool enter) {
    Outside outside(KORVANE_TEST_SCRATCH);
    const std::string text = inChild([&] {
        std::vector<std::string> lines;
        if (enter) lines = appkit::enterAppSandbox();
        return sandbox_probe::encode(lines, sandbox_probe::attemptAll(outside));
    });
    Attempts run;
    run.received = outside.finish();
    sandbox_probe::decode(text, run.lines, run.outcomes);
    return run;
}

std::string describe(int error) { return error == 0 ? "went through" : std::strerror(error); }

void printTable(const char *title, const Attempts &run, const Attempts *baseline = nullptr) {
    std::printf("%s\n", title);
    for (const std::string &line : run.lines) std::printf("  sandbox: not applied: %s\n", line.c_str());
    for (size_t i = 0; i < run.outcomes.size(); ++i) {
        std::printf("  %-40s %-26s", run.outcomes[i].attempt.c_str(), describe(run.outcomes[i].error).c_str());
        if (baseline != nullptr && i < baseline->outcomes.size()) {
            std::printf(" (without the sandbox: %s)", describe(baseline->outcomes[i].error).c_str());
        }
        std::printf("\n");
    }
    std::printf("  the outside process received: %d TCP connections, %ld UDP bytes, %d Unix connections, %d signals\n",
                run.received.tcp_connections, run.received.udp_bytes, run.received.unix_connections,
                run.received.signals_caught);
}

class SandboxProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeKernel{};
        abi_ = realLandlockAbi();
        if (abi_ < 6) GTEST_SKIP() << "this kernel offers Landlock ABI " << abi_ << ", the full sandbox needs 6";
    }
    void TearDown() override { fake = FakeKernel{}; }
    long abi_ = 0;
};

// What the attempts do with no sandbox: the refusals below are the sandbox's.
const std::set<std::string> kAlwaysPossible = {"read a file",
                                               "create a file",
                                               "open a file for writing",
                                               "truncate a file",
                                               "TCP connect to the listener",
                                               "TCP bind",
                                               "UDP send to the listener",
                                               "signal to a process outside",
                                               "Unix socket pair",
                                               "connect to a Unix socket by path",
                                               "connect to an abstract Unix socket"};

TEST_F(SandboxProcessTest, RefusesFilesNetworkAndSignalsButLeavesReadsAndUnixSockets) {
    const Attempts baseline = attemptFromChild(false);
    const Attempts sandboxed = attemptFromChild(true);
    std::printf("kernel Landlock ABI %ld\n", abi_);
    printTable("attempts from inside the sandbox:", sandboxed, &baseline);

    ASSERT_EQ(baseline.outcomes.size(), sandboxed.outcomes.size());
    for (const Outcome &outcome : baseline.outcomes) {
        if (kAlwaysPossible.count(outcome.attempt) != 0) {
            EXPECT_EQ(outcome.error, 0) << outcome.attempt;
        }
    }
    EXPECT_EQ(baseline.received.tcp_connections, 1);
    EXPECT_EQ(baseline.received.udp_bytes, 1);
    EXPECT_EQ(baseline.received.unix_connections, 2);
    EXPECT_EQ(baseline.received.signals_caught, 1);

    EXPECT_EQ(sandboxed.lines, std::vector<std::string>{});
    for (const Outcome &outcome : sandboxed.outcomes) {
        if (sandbox_probe::leftOpen(outcome.attempt)) {
            EXPECT_EQ(outcome.error, 0) << outcome.attempt << ": " << describe(outcome.error);
        } else {
            EXPECT_TRUE(sandbox_probe::permissionError(outcome.error))
                << outcome.attempt << ": " << describe(outcome.error);
        }
    }
    EXPECT_EQ(sandboxed.received.tcp_connections, 0);
    EXPECT_EQ(sandboxed.received.udp_bytes, 0);
    EXPECT_EQ(sandboxed.received.unix_connections, 2);
    EXPECT_EQ(sandboxed.received.signals_caught, 0);
}

// Each thread's NoNewPrivs and Seccomp from /proc once two threads have started, the
// first of them before the entry or after it, one line each: "main", "first" and "second",
// then "runtime" for any thread that a sanitizer's runtime started.
std::string threadStatesWithTwoMoreThreads(bool enter_first) {
    std::vector<std::string> lines;
    if (enter_first) lines = appkit::enterAppSandbox();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<pid_t> started;
    bool done = false;
    std::vector<std::thread> threads;
    const auto start_thread = [&] {
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            started.push_back(gettid());
            changed.notify_all();
            changed.wait(lock, [&] { return done; });
        });
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started.size() == threads.size(); });
    };
    start_thread();
    if (!enter_first) lines = appkit::enterAppSandbox();
    start_thread();
    std::string named, runtime;
    {
        std::unique_lock lock(mutex);
        std::map<pid_t, std::string> roles = {{getpid(), "main"}, {started[0], "first"}, {started[1], "second"}};
        std::map<std::string, std::string> by_role;
        for (const sandbox_probe::TaskState &state : sandbox_probe::taskStates()) {
            const std::string values = std::to_string(state.no_new_privs) + " " + std::to_string(state.seccomp);
            if (roles.count(state.tid) != 0) {
                by_role[roles[state.tid]] = values;
            } else {
                runtime += "runtime " + values + "\n";
            }
        }
        for (const char *role : {"main", "first", "second"}) named += std::string(role) + " " + by_role[role] + "\n";
        done = true;
        changed.notify_all();
    }
    for (std::thread &thread : threads) thread.join();
    for (const std::string &line : lines) named += "not applied: " + line + "\n";
    return named + runtime;
}

// The lines of the named threads, and those of the runtime's threads, if any.
std::pair<std::string, std::string> splitOffRuntime(const std::string &states) {
    std::pair<std::string, std::string> split;
    for (size_t begin = 0, end; (end = states.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = states.substr(begin, end + 1 - begin);
        if (line.rfind("runtime ", 0) == 0) {
            split.second += line;
        } else {
            split.first += line;
        }
    }
    return split;
}

TEST_F(SandboxProcessTest, EveryThreadStartedAfterTheEntryIsInside) {
    // ThreadSanitizer starts its own thread in a forked child at once, before the entry:
    // that one is the test's artefact, not the application's, and is left aside.
    const auto [ours, runtime] = splitOffRuntime(inChild([] { return threadStatesWithTwoMoreThreads(true); }));
    EXPECT_EQ(ours, "main 1 2\nfirst 1 2\nsecond 1 2\n");
    std::printf("%s%s", ours.c_str(), runtime.c_str());
}

// The check of every thread's state is what catches a late entry: a thread that runs
// before it stays outside.
TEST_F(SandboxProcessTest, AThreadStartedBeforeTheEntryStaysOutside) {
    const std::string ours = splitOffRuntime(inChild([] { return threadStatesWithTwoMoreThreads(false); })).first;
    EXPECT_EQ(ours, "main 1 2\nfirst 0 0\nsecond 1 2\n");
}

struct Fallback {
    const char *name;
    FakeKernel kernel;
    std::vector<std::string> lines;
    std::set<std::string> through;  // the attempts that go through, as far as this machine allows them
};

const std::set<std::string> kFileWrites = {"create a file", "open a file for writing", "truncate a file"};
const std::set<std::string> kTcp = {"TCP connect to the listener", "TCP bind"};
const std::set<std::string> kOtherSockets = {"UDP send to the listener",
                                             "IPv6 socket",
                                             "packet socket",
                                             "netlink socket",
                                             "IPv4 socket through the 32-bit entry",
                                             "IPv4 socket through the x32 entry",
                                             "io_uring, which can open sockets"};
const char kSignal[] = "signal to a process outside";

std::set<std::string> joined(std::initializer_list<std::set<std::string>> parts) {
    std::set<std::string> all;
    for (const std::set<std::string> &part : parts) all.insert(part.begin(), part.end());
    return all;
}

TEST_F(SandboxProcessTest, AKernelLackingAFeatureLeavesOutThatFeatureOnly) {
    const std::string no_signals = " cannot refuse signals to processes outside the application";
    const std::string no_tcp = " cannot refuse TCP bind and connect";
    const std::string no_landlock =
        "Landlock (no restriction of file-system writes, TCP or signals to processes outside): "
        "Function not implemented";
    const std::string no_seccomp =
        "seccomp filter (no refusal of IPv4, IPv6, UDP and packet sockets): Invalid argument";
    const std::vector<Fallback> cases = {
        {"Landlock ABI 5", {5, 0, 0}, {"Landlock ABI 5" + no_signals}, {kSignal}},
        {"Landlock ABI 3", {3, 0, 0}, {"Landlock ABI 3" + no_tcp, "Landlock ABI 3" + no_signals}, {kSignal}},
        {"Landlock ABI 1",
         {1, 0, 0},
         {"Landlock ABI 1 cannot refuse truncating a file", "Landlock ABI 1" + no_tcp, "Landlock ABI 1" + no_signals},
         {"truncate a file", kSignal}},
        {"no Landlock", {0, ENOSYS, 0}, {no_landlock}, joined({kFileWrites, {kSignal}})},
        {"no seccomp", {0, 0, EINVAL}, {no_seccomp}, kOtherSockets},
        {"no seccomp, Landlock ABI 3",
         {3, 0, EINVAL},
         {no_seccomp, "Landlock ABI 3" + no_tcp, "Landlock ABI 3" + no_signals},
         joined({kOtherSockets, kTcp, {kSignal}})},
        {"neither",
         {0, ENOSYS, EINVAL},
         {no_seccomp, no_landlock},
         joined({kFileWrites, kTcp, kOtherSockets, {kSignal}})},
    };
    const Attempts baseline = attemptFromChild(false);
    for (const Fallback &fallback : cases) {
        SCOPED_TRACE(fallback.name);
        fake = fallback.kernel;
        const Attempts run = attemptFromChild(true);
        fake = FakeKernel{};
        printTable(fallback.name, run);
        EXPECT_EQ(run.lines, fallback.lines);
        ASSERT_EQ(run.outcomes.size(), baseline.outcomes.size());
        for (size_t i = 0; i < run.outcomes.size(); ++i) {
            const Outcome &outcome = run.outcomes[i];
            if (sandbox_probe::leftOpen(outcome.attempt) || fallback.through.count(outcome.attempt) != 0) {
                EXPECT_EQ(outcome.error, baseline.outcomes[i].error) << outcome.attempt;
            } else {
                EXPECT_TRUE(sandbox_probe::permissionError(outcome.error))
                    << outcome.attempt << ": " << describe(outcome.error);
            }
        }
        const auto count = [&](const char *attempt) { return fallback.through.count(attempt) != 0 ? 1 : 0; };
        EXPECT_EQ(run.received.tcp_connections, count("TCP connect to the listener"));
        EXPECT_EQ(run.received.udp_bytes, count("UDP send to the listener"));
        EXPECT_EQ(run.received.unix_connections, 2);
        EXPECT_EQ(run.received.signals_caught, count(kSignal));
    }
}

}  // namespace
