#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/FirstWindowController.h"
#include "platform/foundation/HeadlessRunLoop.h"
#include "tests/support/fake_controls.h"
#include "tests/support/fake_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/thread_seam.h"

namespace {

using Calls = std::vector<std::string>;

const Calls kBurnState = {"fryButton.setEnabled(false)", "fryButton.setHidden(true)",
                          "stopCookerButton.setEnabled(true)", "stopCookerButton.setHidden(false)",
                          "noThreads.setEnabled(false)"};
const Calls kCoolState = {"fryButton.setEnabled(true)", "fryButton.setHidden(false)",
                          "stopCookerButton.setEnabled(false)", "stopCookerButton.setHidden(true)",
                          "noThreads.setEnabled(true)"};

Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

foundation::HeadlessRunLoop &main_loop() {
    static auto *loop = new foundation::HeadlessRunLoop;  // outlives every thread
    return *loop;
}

// A controller's end raises the process-wide stop flag of every information thread and
// sleeps 500 ms, so the controllers of this suite, like the application's, live to the
// end of the process; the end is tested in processes of its own.
std::shared_ptr<FirstWindowController> kept_controller() {
    static auto *kept = new std::vector<std::shared_ptr<FirstWindowController>>;
    return kept->emplace_back(std::make_shared<FirstWindowController>());
}

// The engine's calls land in the same log as the controls', so that their order shows.
fake_controls::CallLog *engine_log = nullptr;
void log_engine_call(const char *call) { engine_log->add("engine", std::string(call) + "()"); }

int32_t menu_size(uint32_t processors) {
    return processors == 0 ? 1 : static_cast<int32_t>(std::ceil(4.5 * processors));
}

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { foundation::setMainRunLoop(&main_loop()); }
    void SetUp() override {
        fake_engine::reset();
        engine_log = &window.log;
        fake_engine::set_observer(log_engine_call);
    }
    void TearDown() override { fake_engine::set_observer(nullptr); }

    // The calls logged since the last look.
    Calls calls() {
        Calls logged = window.log.calls();
        window.log.clear();
        return logged;
    }

    fake_controls::Window window;
    std::shared_ptr<FirstWindowController> controller = kept_controller();
};

TEST_F(ControllerTest, TheMenuHoldsOneItemPerCountUpToTheMaximumWhichIsSelected) {
    struct Case {
        uint32_t processors;
        size_t items;
        const char *last_plain;  // "" when there is none
        const char *maximum;
        int64_t selected;
    };
    const Case cases[] = {
        {0, 1, "", "Max(001)", 0},          {1, 5, "004", "Max(005)", 4},     {2, 9, "008", "Max(009)", 8},
        {3, 14, "013", "Max(014)", 13},     {4, 18, "017", "Max(018)", 17},   {8, 36, "035", "Max(036)", 35},
        {12, 54, "053", "Max(054)", 53},    {222, 999, "998", "Max(999)", 998},
        {223, 1004, "1003", "Max(1004)", 1003},
    };
    window.connect(*controller);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.processors);
        // What the nib put there goes too.
        window.noThreads->items = {"Item 1", "Item 2", "Item 3"};
        window.noThreads->selected = 1;
        calls();
        controller->setPopDown(c.processors);

        const auto &items = window.noThreads->items;
        ASSERT_EQ(items.size(), c.items);
        for (size_t k = 0; k + 1 < items.size(); ++k)
            ASSERT_EQ(items[k], foundation::NSString::stringWithFormat("%03d", static_cast<int>(k + 1)));
        EXPECT_EQ(items.size() > 1 ? items[items.size() - 2] : "", c.last_plain);
        EXPECT_EQ(items.back(), c.maximum);
        EXPECT_EQ(window.noThreads->selected, c.selected);
        const Calls logged = calls();
        ASSERT_EQ(logged.size(), c.items + 2);
        EXPECT_EQ(logged.front(), "noThreads.removeAllItems()");
        EXPECT_EQ(logged[1], "noThreads.insertItemWithTitle(" + items[0] + ", 0)");
        EXPECT_EQ(logged.back(), "noThreads.selectItemAtIndex(" + std::to_string(c.selected) + ")");
    }
}

TEST_F(ControllerTest, AwakingCreatesTheModelFillsTheMenuFromItsCountAndEntersTheCoolState) {
    window.connect(*controller);
    window.noThreads->setEnabled(false);
    calls();
    controller->awakeFromNib();

    ASSERT_NE(controller->model(), nullptr);
    const auto processors = static_cast<int32_t>(::sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(controller->model()->cpus(), processors);
    const int32_t m = menu_size(static_cast<uint32_t>(processors));
    ASSERT_EQ(window.noThreads->items.size(), static_cast<size_t>(m));
    EXPECT_EQ(window.noThreads->items.back(), foundation::NSString::stringWithFormat("Max(%03d)", m));
    EXPECT_EQ(window.noThreads->selected, m - 1);
    const Calls logged = calls();
    ASSERT_EQ(logged.size(), static_cast<size_t>(m) + 2 + kCoolState.size());
    EXPECT_EQ(Calls(logged.end() - static_cast<long>(kCoolState.size()), logged.end()), kCoolState);
    EXPECT_TRUE(window.noThreads->enabled);
    EXPECT_TRUE(fake_engine::start_requests().empty());
}

TEST_F(ControllerTest, AStartAsksForTheSelectedCountAndAFailedOneStopsAndCoolsDown) {
    window.connect(*controller);
    controller->awakeFromNib();
    const int64_t m = static_cast<int64_t>(window.noThreads->items.size());
    struct Case {
        const char *what;
        int64_t selected;
        bool engine_starts;
        int32_t asked;
        Calls after;
    };
    const Case cases[] = {
        {"first item", 0, true, 1, concat({{"engine.make_it_sweat()"}, kBurnState})},
        {"item at index 6", 6, true, 7, concat({{"engine.make_it_sweat()"}, kBurnState})},
        {"maximum entry", m - 1, true, static_cast<int32_t>(m), concat({{"engine.make_it_sweat()"}, kBurnState})},
        {"nothing selected", -1, true, 0, concat({{"engine.make_it_sweat()"}, kBurnState})},
        {"the engine fails", 2, false, 3, concat({{"engine.make_it_sweat()", "engine.stop_sweating()"}, kCoolState})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_engine::reset();
        fake_engine::set_answer(c.engine_starts);
        window.noThreads->selected = c.selected;
        calls();
        log_capture::StderrCapture log;
        controller->BurnBaby(nullptr);
        EXPECT_EQ(fake_engine::start_requests(), std::vector<int32_t>{c.asked});
        EXPECT_EQ(calls(), concat({{"noThreads.indexOfSelectedItem()"}, c.after}));
        EXPECT_EQ(log.text(), "");
    }
}

TEST_F(ControllerTest, AStopLocksBothButtonsStopsTheEngineCoolsDownAndUnlocks) {
    window.connect(*controller);
    controller->awakeFromNib();
    controller->BurnBaby(nullptr);
    calls();
    controller->stopBurning(nullptr);
    EXPECT_EQ(calls(), concat({{"fryButton.setEnabled(false)", "stopCookerButton.setEnabled(false)",
                                "engine.stop_sweating()"},
                               kCoolState,
                               {"fryButton.setEnabled(true)", "stopCookerButton.setEnabled(true)"}}));
    const auto &fry = *window.fryButton;
    const auto &stop = *window.stopCookerButton;
    EXPECT_TRUE(fry.enabled && !fry.hidden);
    EXPECT_TRUE(stop.enabled && stop.hidden);  // hidden, but enabled
    EXPECT_TRUE(window.noThreads->enabled);

    controller->BurnBaby(nullptr);
    EXPECT_TRUE(stop.enabled && !stop.hidden);
    controller->stopBurning(nullptr);
    fake_engine::set_answer(false);
    controller->BurnBaby(nullptr);
    EXPECT_TRUE(!stop.enabled && stop.hidden);
}

TEST_F(ControllerTest, EachStateMethodCallsTheControlsInItsOrder) {
    struct Case {
        const char *method;
        void (*call)(FirstWindowController &);
        Calls expected;
    };
    const Case cases[] = {
        {"setBurnState", [](FirstWindowController &c) { c.setBurnState(); }, kBurnState},
        {"setCoolState", [](FirstWindowController &c) { c.setCoolState(); }, kCoolState},
        {"setButtonsState(true)", [](FirstWindowController &c) { c.setButtonsState(true); },
         {"fryButton.setEnabled(true)", "stopCookerButton.setEnabled(true)"}},
        {"setButtonsState(false)", [](FirstWindowController &c) { c.setButtonsState(false); },
         {"fryButton.setEnabled(false)", "stopCookerButton.setEnabled(false)"}},
    };
    window.connect(*controller);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        c.call(*controller);
        EXPECT_EQ(calls(), c.expected);
    }
}

// Awake, start, stop: the whole of the controller's use of its controls.
void run_session(FirstWindowController &controller) {
    controller.awakeFromNib();
    controller.BurnBaby(nullptr);
    controller.stopBurning(nullptr);
}

TEST_F(ControllerTest, AnOutletNotConnectedOrWhoseControlIsGoneMakesOnlyItsOwnCallsDoNothing) {
    window.connect(*controller);
    run_session(*controller);
    const Calls everything = calls();
    const int32_t m = static_cast<int32_t>(window.noThreads->items.size());

    struct Case {
        const char *outlet;
        bool connected_then_gone;
        int32_t asked;
    };
    for (const Case c : {Case{"fryButton", false, m}, Case{"fryButton", true, m}, Case{"stopCookerButton", false, m},
                         Case{"stopCookerButton", true, m}, Case{"noThreads", false, 0}, Case{"noThreads", true, 0}}) {
        SCOPED_TRACE(std::string(c.outlet) + (c.connected_then_gone ? ", gone" : ", not connected"));
        fake_engine::reset();
        fake_controls::Window other;
        engine_log = &other.log;
        const auto partial = kept_controller();
        const std::string outlet = c.outlet;
        if (c.connected_then_gone) other.connect(*partial);
        if (!c.connected_then_gone) {
            if (outlet != "fryButton") partial->setFryButton(other.fryButton);
            if (outlet != "stopCookerButton") partial->setStopCookerButton(other.stopCookerButton);
            if (outlet != "noThreads") partial->setNoThreads(other.noThreads);
        } else if (outlet == "fryButton") {
            other.fryButton.reset();
            EXPECT_EQ(partial->fryButton(), nullptr);
        } else if (outlet == "stopCookerButton") {
            other.stopCookerButton.reset();
            EXPECT_EQ(partial->stopCookerButton(), nullptr);
        } else {
            other.noThreads.reset();
            EXPECT_EQ(partial->noThreads(), nullptr);
        }
        run_session(*partial);

        Calls expected;
        std::copy_if(everything.begin(), everything.end(), std::back_inserter(expected),
                     [&outlet](const std::string &call) { return !call.starts_with(outlet + "."); });
        EXPECT_EQ(other.log.calls(), expected);
        EXPECT_EQ(fake_engine::start_requests(), std::vector<int32_t>{c.asked});
        engine_log = &window.log;
    }
}

TEST_F(ControllerTest, AnInformationThreadThatCannotStartIsLoggedOnceAndTheWindowWorksWithoutIt) {
    thread_seam::fail_next_creations(1);
    {
        log_capture::StderrCapture log;
        controller->init();
        EXPECT_EQ(log.messages(), Calls{"the information thread could not be started; going on without it"});
    }
    window.connect(*controller);
    controller->awakeFromNib();
    controller->BurnBaby(nullptr);
    EXPECT_TRUE(window.stopCookerButton->enabled && !window.stopCookerButton->hidden);
    // No tick asks the main thread for anything.
    EXPECT_EQ(main_loop().runFor(std::chrono::milliseconds(250)), 0u);
}

TEST_F(ControllerTest, TheModelIsHeldByTheControllerAndReplacingItReleasesTheOldOne) {
    auto first = std::make_shared<BurnModel>();
    first->init();
    controller->setModel(first);
    EXPECT_EQ(controller->model(), first.get());
    EXPECT_EQ(first.use_count(), 2);  // the test's and the controller's; model() takes none
    const std::weak_ptr<BurnModel> watch = first;
    first.reset();
    EXPECT_FALSE(watch.expired());

    auto second = std::make_shared<BurnModel>();
    controller->setModel(second);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(fake_engine::stop_count(), 1);  // the old model's end stopped the engine
    EXPECT_EQ(controller->model(), second.get());
}

TEST_F(ControllerTest, OutletGettersGiveTheControlWhileItLives) {
    window.connect(*controller);
    EXPECT_EQ(controller->fryButton(), window.fryButton);
    EXPECT_EQ(controller->stopCookerButton(), window.stopCookerButton);
    EXPECT_EQ(controller->noThreads(), window.noThreads);
    EXPECT_EQ(controller->tempField(), window.tempField);
    EXPECT_EQ(controller->crispMode(), window.crispMode);
    EXPECT_EQ(controller->recording(), window.recording);
    EXPECT_EQ(controller->TempUnit(), window.TempUnit);
    EXPECT_EQ(window.fryButton.use_count(), 1);  // outlets are weak
    window.TempUnit.reset();
    EXPECT_EQ(controller->TempUnit(), nullptr);
}

}  // namespace
