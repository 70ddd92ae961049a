// Thread creation failing at random points (a link seam, see tests/CMakeLists.txt) under
// the real engine behind the burn model: a start that could not start every worker says
// false, every worker that did start ends by itself after the stop, and the process is
// left as it was: the same threads, no buffer still held, and a start that works as
// before.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "BurnModel.h"
#include "tests/support/buffer_seam.h"
#include "tests/support/process_state.h"
#include "tests/support/thread_seam.h"

namespace {

constexpr auto workers_end_within = std::chrono::seconds(60);

class BurnModelFault : public ::testing::Test {
protected:
    void SetUp() override {
        model.init();
        // A sanitizer's runtime starts a thread of its own at the first thread creation.
        std::thread([] {}).join();
        threads_before = process_state::threads();
    }

    // Every worker ends, and with it its buffers.
    bool left_as_it_was() const {
        return process_state::wait_for_threads(threads_before, workers_end_within) == threads_before &&
               buffer_seam::live_buffers() == 0;
    }

    // A start of `count` workers that runs them all, each holding both of its buffers, and
    // a stop that ends them.
    bool starts_and_stops_as_before(int32_t count) {
        if (!model.startBurning(count)) return false;
        const auto deadline = std::chrono::steady_clock::now() + workers_end_within;
        while (buffer_seam::live_buffers() < 2 * count &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool all_burning = process_state::threads() == threads_before + count &&
                                 buffer_seam::live_buffers() == 2 * count;
        model.stopBurning();
        return all_burning && left_as_it_was();
    }

    BurnModel model;
    int threads_before = 0;
    std::mt19937 random{std::random_device{}()};
};

// Each round is one run: sometimes a start that works, then a start whose k-th creation
// fails (or none does), with random pauses, so that the failure meets workers that are
// setting up, passing or ending.
TEST_F(BurnModelFault, ThreadCreationFailingAtRandomPointsGivesAFalseStartAndLosesNothing) {
    std::uniform_int_distribution<int32_t> count(1, 4);
    std::uniform_int_distribution<int> pause_us(0, 2000);
    const auto pause = [&] { std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random))); };
    int false_starts = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        if (random() % 2 == 0) {
            ASSERT_TRUE(model.startBurning(count(random)));
            pause();
        }
        const int32_t n = count(random);
        const int succeeding = std::uniform_int_distribution<int>(0, n)(random);  // n: none fails
        thread_seam::fail_creation_after(succeeding < n ? succeeding : -1);
        const bool started = model.startBurning(n);
        thread_seam::fail_creation_after(-1);
        ASSERT_EQ(started, succeeding == n) << succeeding << " of " << n << " creations succeed";
        false_starts += started ? 0 : 1;
        pause();
        model.stopBurning();  // the controller's answer to a false start, and the stop of a true one
        pause();
    }
    EXPECT_GT(false_starts, 0);
    EXPECT_TRUE(left_as_it_was());
    EXPECT_TRUE(starts_and_stops_as_before(4));
}

}  // namespace
