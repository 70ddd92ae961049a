// The controller's information thread and its end. An information thread, once started,
// runs until a controller's end raises the process-wide stop flag, which is never lowered;
// so every test here needs a process of its own (ctest runs each test alone) and skips
// itself when another has already run in the same process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/FirstWindowController.h"
#include "platform/foundation/HeadlessRunLoop.h"
#include "tests/support/fake_controls.h"
#include "tests/support/fake_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_seam.h"

namespace {

using namespace std::chrono_literals;

struct Event {
    std::string what;
    bool on_main;
    bool operator==(const Event &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Event &event) {
    return out << event.what << (event.on_main ? " (main)" : " (other thread)");
}

// What the controller does through its link seams, from every thread, in order.
class Events {
public:
    void add(std::string what) {
        const std::lock_guard lock(mutex_);
        events_.push_back({std::move(what), foundation::isMainThread()});
    }
    std::vector<Event> since(size_t mark) {
        const std::lock_guard lock(mutex_);
        return {events_.begin() + static_cast<long>(mark), events_.end()};
    }
    size_t size() {
        const std::lock_guard lock(mutex_);
        return events_.size();
    }
    size_t count(const Event &event) {
        const std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(events_.begin(), events_.end(), event));
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Both outlive every thread of the process.
Events &events() {
    static auto *all = new Events;
    return *all;
}
foundation::HeadlessRunLoop &main_loop() {
    static auto *loop = new foundation::HeadlessRunLoop;
    return *loop;
}

const Event kTickSleep{"usleep(100000)", false};
const Event kFarewell{"log: good samaritane is leaving the show", false};

// The thread object that the last cancel marked; read on the main thread only.
std::weak_ptr<foundation::NSObject> cancelled_thread;

}  // namespace

// Link seams: -Wl,--wrap=usleep,--wrap=syslog and foundation::NSThread::cancel().
extern "C" int __real_usleep(useconds_t microseconds);
extern "C" int __wrap_usleep(useconds_t microseconds) {
    events().add("usleep(" + std::to_string(microseconds) + ")");
    return __real_usleep(microseconds);
}

extern "C" void __wrap_syslog(int /*priority*/, const char * /*format "%s"*/, ...);
extern "C" void __wrap_syslog(int, const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    events().add(std::string("log: ") + va_arg(arguments, const char *));
    va_end(arguments);
}

// The model's step, -Wl,--wrap=_ZN9BurnModel15updateCpuParamsEv: recorded with the number of
// strong references to the model while it runs, and held inside while the gate is closed.
namespace {
std::atomic<BurnModel *> last_stepped{nullptr};
// Open: steps pass. Closed: the next step waits inside, and the gate then reads as held
// until the test opens it.
enum class Gate { open, closed, held };
std::atomic<Gate> step_gate{Gate::open};

std::string step(long references) { return "updateCpuParams with " + std::to_string(references) + " references"; }
}  // namespace

extern "C" void __real__ZN9BurnModel15updateCpuParamsEv(BurnModel *model);
extern "C" void __wrap__ZN9BurnModel15updateCpuParamsEv(BurnModel *model) {
    events().add(step(model->weak_from_this().use_count()));
    last_stepped.store(model);
    Gate closed = Gate::closed;
    if (step_gate.compare_exchange_strong(closed, Gate::held)) {
        while (step_gate.load() == Gate::held) __real_usleep(1000);
    }
    __real__ZN9BurnModel15updateCpuParamsEv(model);
}

extern "C" void __real__ZN10foundation8NSThread6cancelEv(foundation::NSThread *thread);
extern "C" void __wrap__ZN10foundation8NSThread6cancelEv(foundation::NSThread *thread) {
    cancelled_thread = thread->weak_from_this();
    events().add("cancel");
    __real__ZN10foundation8NSThread6cancelEv(thread);
}

namespace {

void see_engine_call(const char *call) {
    events().add(std::string(call) + (cancelled_thread.expired() ? " (thread object gone)" : " (thread object alive)"));
}

bool first_test_of_this_process() {
    static bool used = false;
    return !std::exchange(used, true);
}

// Waits, without serving the main run loop, until `done()` holds or 5 s have passed.
template <class Done>
bool wait_unserved(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class InformationThread : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        foundation::setMainRunLoop(&main_loop());
        fake_engine::set_observer(see_engine_call);
    }
    void SetUp() override {
        if (!first_test_of_this_process()) GTEST_SKIP() << "needs a process of its own";
    }

    // A controller as the nib makes it, whose information thread cannot start: its end
    // is the one that raises the flag.
    std::shared_ptr<FirstWindowController> controller_without_thread() {
        auto controller = std::make_shared<FirstWindowController>();
        thread_seam::fail_next_creations(1);
        controller->init();
        window.connect(*controller);
        controller->awakeFromNib();
        return controller;
    }

    foundation::HeadlessRunLoop &loop = main_loop();
    fake_controls::Window window;
};

TEST_F(InformationThread, TicksWaitForTheMainThreadUseTheModelOnceSetAndKeepTheControllerAlive) {
    auto controller = std::make_shared<FirstWindowController>();
    controller->init();

    // The first tick finds no model, asks the main thread and waits for it before sleeping.
    ASSERT_TRUE(wait_unserved([&] { return loop.pending() == 1; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(loop.pending(), 1u);
    EXPECT_EQ(events().count(kTickSleep), 0u);
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() == 1; }, 5s));
    EXPECT_TRUE(wait_unserved([] { return events().count(kTickSleep) == 1; }));

    // The model arrives while the thread ticks. From the third tick on every tick has
    // taken it: one step each, on the information thread, through a reference of the
    // tick's own beside the controller's.
    window.connect(*controller);
    controller->awakeFromNib();
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() >= 2; }, 5s));
    const size_t with_model = events().size();
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() >= 6; }, 5s));
    std::vector<Event> ticks;
    for (const Event &event : events().since(with_model))
        if (event == kTickSleep || event.what.starts_with("updateCpuParams")) ticks.push_back(event);
    if (!ticks.empty() && ticks.front() == kTickSleep) ticks.erase(ticks.begin());  // the second tick's
    ASSERT_GE(ticks.size(), 6u);
    const Event kStep{step(2), false};
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], i % 2 == 0 ? kStep : kTickSleep) << i;

    // The thread holds the controller, and the controller its model, while it runs.
    const std::weak_ptr<FirstWindowController> watch = controller;
    const std::weak_ptr<foundation::NSObject> model = controller->model()->weak_from_this();
    controller.reset();
    const size_t served = loop.served();
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() >= served + 3; }, 5s));
    EXPECT_FALSE(watch.expired());
    EXPECT_FALSE(model.expired());
    EXPECT_EQ(fake_engine::stop_count(), 0);
    EXPECT_EQ(events().count(kFarewell), 0u);
    for (const std::string &call : window.log.calls()) EXPECT_FALSE(call.ends_with("(off main)")) << call;
}

// A model whose end tells whether it came on the main thread, and which then lingers,
// holding up whoever let it go, with its memory already given back.
struct ModelEnds {
    std::atomic<int> count{0};
    std::atomic<int> off_main{0};
};
std::shared_ptr<BurnModel> watched_model(ModelEnds &ends, std::chrono::milliseconds linger) {
    std::shared_ptr<BurnModel> model(new BurnModel, [&ends, linger](BurnModel *ending) {
        delete ending;
        if (!foundation::isMainThread()) ends.off_main.fetch_add(1);
        ends.count.fetch_add(1);
        std::this_thread::sleep_for(linger);
    });
    model->init();
    return model;
}

TEST_F(InformationThread, AModelReplacedWhileTheThreadTicksStaysWholeForItsTickAndEndsOnTheMainThread) {
    auto controller = std::make_shared<FirstWindowController>();
    controller->init();
    ModelEnds ends;
    controller->setModel(watched_model(ends, 0ms));

    // Replaced while a tick is inside its step: the tick goes on with the old model, and
    // the old model's end comes on the main thread once the tick has left it.
    step_gate.store(Gate::closed);
    ASSERT_TRUE(loop.runUntil([] { return step_gate.load() == Gate::held; }, 5s));
    BurnModel *const first = last_stepped.load();
    controller->setModel(watched_model(ends, 300ms));
    BurnModel *const second = controller->model();
    EXPECT_EQ(ends.count.load(), 0);
    step_gate.store(Gate::open);
    ASSERT_TRUE(loop.runUntil([&] { return ends.count.load() == 1; }, 5s));
    EXPECT_EQ(last_stepped.load(), first);

    // Replaced while the tick sleeps, with an old model that lingers after its memory is
    // gone: the waking tick must find the new model, never the freed old one (the address
    // sanitizer sees such a read).
    ASSERT_TRUE(loop.runUntil([&] { return last_stepped.load() == second; }, 5s));
    const size_t served = loop.served();
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() > served; }, 5s));
    controller->setModel(watched_model(ends, 0ms));
    BurnModel *const third = controller->model();
    ASSERT_TRUE(loop.runUntil([&] { return ends.count.load() == 2 && last_stepped.load() == third; }, 5s));
    const size_t later = loop.served();
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() >= later + 2; }, 5s));
    EXPECT_EQ(last_stepped.load(), third);

    EXPECT_EQ(ends.count.load(), 2);
    EXPECT_EQ(ends.off_main.load(), 0);
    EXPECT_EQ(events().count({step(1), false}), 0u);  // every step held its own reference
}

TEST_F(InformationThread, TheEndRaisesTheFlagSleepsCancelsAndReleasesTheModelBeforeTheThreadObject) {
    auto ticking = std::make_shared<FirstWindowController>();
    ticking->init();
    auto ending = controller_without_thread();
    // Serve one tick, so that the ticking thread is in its 100 ms sleep when the end begins.
    ASSERT_TRUE(loop.runUntil([&] { return loop.served() == 1; }, 5s));

    const size_t mark = events().size();
    const auto begun = std::chrono::steady_clock::now();
    ending.reset();
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 500ms);

    // The ticking thread saw the flag while the end slept, and left.
    std::vector<Event> end;
    for (const Event &event : events().since(mark))
        if (event != kTickSleep) end.push_back(event);
    EXPECT_EQ(end, (std::vector<Event>{{"usleep(500000)", true},
                                       kFarewell,
                                       {"cancel", true},
                                       {"stop_sweating (thread object alive)", true}}));
    EXPECT_TRUE(cancelled_thread.expired());

    // It finished the tick under way, sleep included, and ran no other.
    const std::vector<Event> all = events().since(0);
    const auto farewell = std::find(all.begin(), all.end(), kFarewell);
    EXPECT_NE(std::find(all.begin(), farewell, kTickSleep), farewell);
    EXPECT_EQ(std::find(farewell, all.end(), kTickSleep), all.end());
    EXPECT_EQ(loop.runFor(300ms), 0u);
    EXPECT_EQ(loop.served(), 1u);
}

TEST_F(InformationThread, TheEndDoesNotWaitForAnInformationThreadThatWaitsForTheMainThread) {
    auto ticking = std::make_shared<FirstWindowController>();
    ticking->init();
    auto ending = controller_without_thread();
    ASSERT_TRUE(wait_unserved([&] { return loop.pending() == 1; }));

    ending.reset();
    // The end is over while the ticking thread still waits for the main thread.
    EXPECT_EQ(loop.pending(), 1u);
    EXPECT_EQ(events().count(kFarewell), 0u);

    // Served, it finishes that tick, sleep included, and leaves.
    ASSERT_TRUE(loop.runUntil([] { return events().count(kFarewell) == 1; }, 5s));
    EXPECT_EQ(events().count(kTickSleep), 1u);
    EXPECT_EQ(loop.runFor(300ms), 0u);
    EXPECT_EQ(loop.served(), 1u);
}

TEST_F(InformationThread, AFlagRaisedBeforeTheThreadStartsGivesNoTickAndOnlyTheFarewell) {
    controller_without_thread().reset();

    const size_t mark = events().size();
    log_capture::StderrCapture log;
    const auto late = std::make_shared<FirstWindowController>();
    late->init();
    ASSERT_TRUE(wait_unserved([] { return events().count(kFarewell) == 1; }));
    EXPECT_EQ(loop.runFor(300ms), 0u);
    EXPECT_EQ(loop.served(), 0u);
    EXPECT_EQ(events().since(mark), std::vector<Event>{kFarewell});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"good samaritane is leaving the show"});
}

}  // namespace
