/*
 * Exercises logging, string formatting, main-thread calls, threads, the headless run loop and
 * autorelease pools through their visible effects. Log lines are caught twice, from captured
 * stderr and from a replaced syslog, and the stderr line is taken apart into a Stamp. Tests on the
 * Foundation fixture share one run loop for the whole process, so work left queued by one would
 * upset the counts of the next. The abort test needs the opposite, a process with no loop
 * installed, and so stays off that fixture. Threads report through atomics, which the tests poll
 * with a time limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include "platform/foundation/foundation.h"
#include "platform/foundation/HeadlessRunLoop.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_seam.h"

// Link seam (-Wl,--wrap=syslog): what NSLog hands to the system log.
namespace {
// Holds one string per call, the priority, a space and the message. It has no lock, so logging in
// these tests has to stay on one thread.
std::vector<std::string> system_log;
}
// The linker redirects calls of syslog to this exact symbol, hence the C linkage and the place
// outside the unnamed namespace. The format is checked first because reading a string argument is
// valid only for "%s"; it also shows that a message is passed as data, so percent signs in it are
// not interpreted.
extern "C" void __wrap_syslog(int priority, const char *format, ...) {
    ASSERT_STREQ(format, "%s");
    va_list arguments;
    va_start(arguments, format);
    system_log.push_back(std::to_string(priority) + " " + va_arg(arguments, const char *));
    va_end(arguments);
}

namespace {

using foundation::NSLog;

// Splits "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message" into its parts; false when the
// line does not have that shape.
struct Stamp {
    int pid = 0, tid = 0;
    std::string name, message;
};
bool parse_line(const std::string &line, Stamp &stamp) {
    int fields[7];
    int consumed = 0;
    // The date, the time and one space take 10 + 1 + 12 + 1 = 24 characters. The widths in the
    // format are only upper limits, so the consumed count is what rejects a field written with too
    // few digits.
    if (std::sscanf(line.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d %n", &fields[0], &fields[1], &fields[2], &fields[3],
                    &fields[4], &fields[5], &fields[6], &consumed) != 7 ||
        consumed != 24)
        return false;
    const size_t open = line.find('[', 24);
    if (open == std::string::npos) return false;
    stamp.name = line.substr(24, open - 24);
    int tail = 0;
    // %n is not counted in the result, and sscanf already returns 2 once both numbers are read. A
    // tail still at 0 means the closing bracket was missing; for "[12:34] hi" it is 8, where the
    // message starts.
    if (std::sscanf(line.c_str() + open, "[%d:%d] %n", &stamp.pid, &stamp.tid, &tail) != 2 || tail == 0) return false;
    stamp.message = line.substr(open + static_cast<size_t>(tail));
    return !stamp.name.empty() && stamp.name.find(' ') == std::string::npos;
}

// On stderr a message ends in exactly one newline whether or not the caller wrote one, while the
// system log gets it without. Lambdas that capture nothing convert to the plain function pointer
// in Case.
TEST(NSLog, WritesOneStampedLineToStandardErrorAndTheMessageToTheSystemLog) {
    struct Case {
        const char *what;
        std::string expected_message;
        void (*log)();
    };
    const Case cases[] = {
        {"own newline", "good samaritane is leaving the show", [] { NSLog("good samaritane is leaving the show\n"); }},
        {"no newline", "issue with xpc", [] { NSLog("issue with xpc"); }},
        {"arguments", "count 007 of 12.50", [] { NSLog("count %03d of %.2f\n", 7, 12.5); }},
        {"only the last newline ends the line", "two\nlines", [] { NSLog("two\nlines\n"); }},
        {"long message", std::string(1000, 'x'), [] { NSLog("%s", std::string(1000, 'x').c_str()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        system_log.clear();
        log_capture::StderrCapture capture;
        c.log();
        const std::string text = capture.text();
        Stamp stamp;
        ASSERT_TRUE(parse_line(text, stamp)) << text;
        EXPECT_EQ(stamp.name, program_invocation_short_name);
        EXPECT_EQ(stamp.pid, ::getpid());
        EXPECT_EQ(stamp.tid, ::gettid());
        EXPECT_EQ(stamp.message, c.expected_message + "\n");
        // The priority is 8 | 5 = 13.
        EXPECT_EQ(system_log, (std::vector<std::string>{"13 " + c.expected_message}));  // LOG_USER | LOG_NOTICE
    }
}

TEST(NSString, FormatsPrintfStyle) {
    using foundation::NSString;
    EXPECT_EQ(NSString::stringWithFormat("%03d", 7), "007");
    // The width is a minimum: a longer number is kept whole, not cut.
    EXPECT_EQ(NSString::stringWithFormat("%03d", 1000), "1000");
    EXPECT_EQ(NSString::stringWithFormat("Max(%03d)", 68), "Max(068)");
    EXPECT_EQ(NSString::stringWithFormat("%s", std::string(300, 'y').c_str()), std::string(300, 'y'));
    EXPECT_EQ(NSString::stringWithFormat("%s", ""), "");
    // Around the size of the first try's buffer: 255 characters and the terminating zero
    // fill it. The last character comes from an argument, so that a lost or stray last
    // character shows.
    for (const size_t length : {1u, 254u, 255u, 256u, 257u, 511u, 512u}) {
        SCOPED_TRACE(length);
        const std::string text = std::string(length - 1, 'y') + 'z';
        EXPECT_EQ(NSString::stringWithFormat("%s%c", text.substr(0, length - 1).c_str(), 'z'), text);
    }
}

// The death test runs in a fresh process of its own ("threadsafe"), in which no test has
// installed a run loop; that style also holds under the sanitizers, which do not take to
// forking a process with threads.
TEST(MainThreadCall, WithNoRunLoopInstalledIsAFaultThatAbortsWithoutRunningTheWork) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Work that ran would end the process normally.
    EXPECT_EXIT(foundation::performOnMainThreadAndWait([] { std::_Exit(0); }), ::testing::KilledBySignal(SIGABRT),
                "performOnMainThreadAndWait: no main run loop is installed; the work cannot run on the main thread");
}

using namespace std::chrono_literals;

foundation::HeadlessRunLoop &main_loop() {
    static auto *loop = new foundation::HeadlessRunLoop;  // outlives every thread
    return *loop;
}

class Foundation : public ::testing::Test {
protected:
    // Runs once before the suite's first test, and nothing uninstalls the loop afterwards.
    static void SetUpTestSuite() { foundation::setMainRunLoop(&main_loop()); }
};

// A target that tells when its method runs, on which thread, and when it ends.
class Target : public foundation::NSObject {
public:
    // The flag belongs to the test and must outlive the target, since the destructor writes to it;
    // a member could not be read after the object is gone.
    explicit Target(std::atomic<bool> &ended) : ended_(ended) {}
    ~Target() override { ended_.store(true); }
    // The plain fields are written before started is stored, so a test that has seen started as
    // true may read them from its own thread. The method then stays in its loop until the test
    // sets release.
    void run(void *argument) {
        argument_ = argument;
        on_main_ = foundation::isMainThread();
        started.store(true);
        while (!release.load()) std::this_thread::sleep_for(1ms);
    }
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    void *argument_ = nullptr;
    // Starts as true so that the test's expectation of false holds only if run really wrote it.
    bool on_main_ = true;

private:
    std::atomic<bool> &ended_;
};

// Waits for at least 5000 sleeps of 1 ms, about five seconds, before giving up. The condition is
// evaluated once more for the result, so it must be harmless to call repeatedly.
template <class Done>
bool eventually(Done done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(1ms);
    return done();
}

TEST_F(Foundation, AThreadHoldsItsTargetUntilTheMethodReturns) {
    std::atomic<bool> ended{false};
    auto target = std::make_shared<Target>(ended);
    // The shared pointer is moved away below, so this raw one is the only way left to reach the
    // target. It is valid only while the thread holds the target: once release is set the object
    // may vanish, and from then on the test looks at ended alone.
    Target *const raw = target.get();
    int argument = 0;
    auto thread = std::make_shared<foundation::NSThread>();
    thread->initWithTarget(std::move(target), &Target::run, &argument);
    ASSERT_TRUE(thread->start());
    ASSERT_TRUE(eventually([&] { return raw->started.load(); }));
    EXPECT_EQ(raw->argument_, &argument);
    EXPECT_FALSE(raw->on_main_);
    thread.reset();  // the thread object is not what keeps the target
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ended.load());
    raw->release.store(true);
    EXPECT_TRUE(eventually([&] { return ended.load(); }));
}

// Had the method run, it would loop without a release and hold its target, so the expired watch
// shows both that nothing ran and that the reference was dropped. The second start fails for lack
// of a target.
TEST_F(Foundation, AThreadThatCannotStartLetsItsTargetGoAndRunsNothing) {
    std::atomic<bool> ended{false};
    auto target = std::make_shared<Target>(ended);
    const std::weak_ptr<Target> watch = target;
    foundation::NSThread thread;
    thread.initWithTarget(std::move(target), &Target::run, nullptr);
    thread_seam::fail_next_creations(1);
    EXPECT_FALSE(thread.start());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(thread.start());  // nothing left to start
    foundation::NSThread never_set;
    EXPECT_FALSE(never_set.start());
}

TEST_F(Foundation, CancelOnlyMarksTheThread) {
    foundation::NSThread thread;
    EXPECT_FALSE(thread.isCancelled());
    thread.cancel();
    EXPECT_TRUE(thread.isCancelled());
}

// On the main thread the work has to run at once: queued, it would wait for a loop that its own
// caller is keeping from being served.
TEST_F(Foundation, MainThreadWorkRunsInlineOnTheMainThreadAndIsWaitedForElsewhere) {
    bool ran_inline = false;
    foundation::performOnMainThreadAndWait([&] { ran_inline = foundation::isMainThread(); });
    EXPECT_TRUE(ran_inline);
    EXPECT_EQ(main_loop().pending(), 0u);

    std::atomic<bool> returned{false};
    bool ran_on_main = false;
    std::thread other([&] {
        foundation::performOnMainThreadAndWait([&] { ran_on_main = foundation::isMainThread(); });
        returned.store(true);
    });
    ASSERT_TRUE(eventually([] { return main_loop().pending() == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());  // it waits until the main thread has run the work
    EXPECT_TRUE(main_loop().runUntil([&] { return returned.load(); }, 5s));
    // Joining also orders the other thread's write to the plain ran_on_main before the read below.
    other.join();
    EXPECT_TRUE(ran_on_main);
}

TEST_F(Foundation, TheHeadlessLoopRunsPostedWorkInOrderWhileServed) {
    std::vector<int> order;
    main_loop().post([&] { order.push_back(1); });
    // The thread is joined before the loop is served, which fixes the order of the two posts. The
    // list needs no lock, since both pieces of work run on the thread that serves the loop.
    std::thread([&] { main_loop().post([&] { order.push_back(2); }); }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(main_loop().runFor(20ms), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(main_loop().runUntil([] { return false; }, 10ms));
}

// An object goes to the innermost open pool, and a closing pool lets go in reverse: "b" then "c"
// are added, "c" then "b" leave, and "a" stays until the outer pool closes. With no pool open the
// object is dropped immediately.
TEST_F(Foundation, APoolLetsGoWhatItWasHandedWhenItCloses) {
    std::vector<std::string> gone;
    struct Noted {
        Noted(std::vector<std::string> &list, std::string noted_name) : gone(list), name(std::move(noted_name)) {}
        ~Noted() { gone.push_back(name); }
        std::vector<std::string> &gone;
        std::string name;
    };
    {
        const foundation::NSAutoreleasePool outer;
        foundation::NSAutoreleasePool::addObject(std::make_shared<Noted>(gone, "a"));
        {
            const foundation::NSAutoreleasePool inner;
            foundation::NSAutoreleasePool::addObject(std::make_shared<Noted>(gone, "b"));
            foundation::NSAutoreleasePool::addObject(std::make_shared<Noted>(gone, "c"));
        }
        EXPECT_EQ(gone, (std::vector<std::string>{"c", "b"}));
    }
    EXPECT_EQ(gone, (std::vector<std::string>{"c", "b", "a"}));
    foundation::NSAutoreleasePool::addObject(std::make_shared<Noted>(gone, "no pool"));
    EXPECT_EQ(gone.back(), "no pool");
}

}  // namespace
