// The workers' buffers failing to allocate under an address-space limit, with the real
// engine behind the burn model, in a child process so that the limit stays there. A worker
// whose buffers do not fit says so on stderr and ends; a thread whose stack does not fit
// makes its start false. Whatever a start says, its workers end, and the process is left
// as it was: the same threads, no buffer still held, and a start that works as before.
// Not under a sanitizer, whose shadow memory does not fit under such a limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>

#include "BurnModel.h"
#include "tests/support/buffer_seam.h"
#include "tests/support/process_state.h"

namespace {

constexpr auto workers_end_within = std::chrono::seconds(60);

enum exit_code : int { kept = 0, limit_refused = 10, workers_stayed = 11, no_false_start = 12, start_broken = 13 };

// The room that each round leaves above the address space in use: none (the first
// thread's stack does not fit), a stack but no buffer, a little more than one worker, and
// then at random up to three workers.
[[noreturn]] void burn_under_address_space_limits() {
    BurnModel model;
    model.init();
    std::mt19937 random{std::random_device{}()};
    const int threads_before = process_state::threads();
    constexpr long mib = 1 << 20;
    constexpr long worker_bytes = 2 * (128 * mib) + 8 * mib;  // two buffers and a default stack
    const long rooms[] = {0, 12 * mib, worker_bytes + 64 * mib};
    std::uniform_int_distribution<long> any_room(0, 3 * worker_bytes);
    rlimit unlimited{};
    getrlimit(RLIMIT_AS, &unlimited);
    int false_starts = 0;
    for (int round = 0; round < 30; ++round) {
        const long room = round < 3 ? rooms[round] : any_room(random);
        const rlimit limited{static_cast<rlim_t>(process_state::address_space_kib() * 1024 + room), unlimited.rlim_max};
        if (setrlimit(RLIMIT_AS, &limited) != 0) std::_Exit(limit_refused);
        const int32_t n = std::uniform_int_distribution<int32_t>(1, 3)(random);
        if (!model.startBurning(n)) ++false_starts;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        model.stopBurning();
        // Lifted only once the workers have ended: a worker that is slow to start, as on a
        // loaded machine, still allocates its buffers under the limit.
        if (process_state::wait_for_threads(threads_before, workers_end_within) != threads_before ||
            buffer_seam::live_buffers() != 0)
            std::_Exit(workers_stayed);
        if (setrlimit(RLIMIT_AS, &unlimited) != 0) std::_Exit(limit_refused);
    }
    if (false_starts == 0) std::_Exit(no_false_start);
    if (!model.startBurning(3)) std::_Exit(start_broken);
    model.stopBurning();
    if (process_state::wait_for_threads(threads_before, workers_end_within) != threads_before) std::_Exit(workers_stayed);
    std::exit(kept);
}

TEST(BurnModelAddressSpace, BuffersFailingUnderALimitEndTheirWorkersAndLoseNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(burn_under_address_space_limits(), ::testing::ExitedWithCode(kept),
                "burn worker: cannot allocate its buffers, ending\n");
}

}  // namespace
