// Endurance through the burn model: cycle after cycle, a start with a random count, a
// random pause, a stop and another random pause, so that some starts come while workers of
// the stopped run are still passing. Afterwards, once the workers have ended, the process
// has the threads it began with, none of the workers' buffers is still held, and its
// anonymous resident memory is within 2% of its level after the first cycle, both taken
// once every worker has ended.
//
// Usage: burn_model_soak [--cycles N] [--max-count K] [--max-burn-ms B] [--max-rest-ms R] [--seed S]
// By default the full length: 10,000 cycles of 1 to the largest menu entry for this machine,
// burning up to 20 ms and resting up to 5 ms. Prints its figures; exits with 1 when
// a promise broke.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BurnModel.h"
#include "tests/support/buffer_seam.h"
#include "tests/support/process_state.h"

namespace {

constexpr auto workers_end_within = std::chrono::seconds(60);

// A sanitizer's runtime keeps memory of its own for every thread that has ever run, so
// resident memory is judged only without one; the rest holds under a sanitizer too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool judge_resident = false;
#else
constexpr bool judge_resident = true;
#endif

struct settings {
    long cycles = 10'000;
    int32_t max_count = 0;  // 0: the largest menu entry
    long max_burn_ms = 20;
    long max_rest_ms = 5;
    uint64_t seed = std::random_device{}();
};

// The C library's allocator keeps some memory of its own for a thread that runs beside more
// threads than ever before (glibc: an arena each, up to eight per processor), and never gives
// it back. How many workers overlap depends on the machine's load more than on the soak:
// under load the workers of a stopped run are still passing when the next start adds its
// own, and the peak can come in any cycle. So before its first reading the soak takes the
// allocator to that ceiling, with threads that are all alive at once, each holding a block.
void take_the_allocator_to_its_ceiling(int threads) {
    std::barrier all_holding(threads);
    std::vector<std::thread> holders;
    holders.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i)
        holders.emplace_back([&all_holding] {
            void *block = std::malloc(64);
            asm volatile("" : : "r"(block) : "memory");  // the block is used: keep the allocation
            all_holding.arrive_and_wait();
            std::free(block);
        });
    for (std::thread &holder : holders) holder.join();
}

bool parse(int argc, char **argv, settings &s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *value = argv[i + 1];
        if (std::strcmp(argv[i], "--cycles") == 0) s.cycles = std::atol(value);
        else if (std::strcmp(argv[i], "--max-count") == 0) s.max_count = std::atoi(value);
        else if (std::strcmp(argv[i], "--max-burn-ms") == 0) s.max_burn_ms = std::atol(value);
        else if (std::strcmp(argv[i], "--max-rest-ms") == 0) s.max_rest_ms = std::atol(value);
        else if (std::strcmp(argv[i], "--seed") == 0) s.seed = std::strtoull(value, nullptr, 10);
        else return false;
    }
    return argc % 2 == 1 && s.cycles > 0 && s.max_count >= 0 && s.max_burn_ms >= 0 && s.max_rest_ms >= 0;
}

}  // namespace

int main(int argc, char **argv) {
    settings s;
    if (!parse(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: %s [--cycles N] [--max-count K] [--max-burn-ms B] [--max-rest-ms R] [--seed S]\n",
                     argv[0]);
        return 2;
    }
    BurnModel model;
    model.init();
    if (s.max_count == 0) s.max_count = (9 * model.cpus() + 1) / 2;  // the smallest whole number not below 4.5 x cpus

    // Threads enough for the allocator's ceiling and for more workers than the soak is likely
    // to have alive at once. They are also the first threads made: a sanitizer's runtime
    // starts a thread of its own then, before the count is taken.
    take_the_allocator_to_its_ceiling(8 * model.cpus() + 4 * s.max_count);
    const int threads_before = process_state::threads();

    // The state of the process once every worker has ended, taken the same way after the
    // first cycle and after the last, so that the taking itself adds nothing between them.
    // Resident memory is judged by its anonymous part: the pages of the mapped program and
    // libraries come and go with the memory that other processes need.
    struct ended_state {
        int threads;
        long buffers_held;
        long resident_kib;
        long anonymous_kib;
    };
    const auto after_workers_end = [threads_before] {
        ended_state state{};
        state.threads = process_state::wait_for_threads(threads_before, workers_end_within);
        state.buffers_held = buffer_seam::live_buffers();
        state.resident_kib = process_state::resident_kib();
        state.anonymous_kib = process_state::anonymous_resident_kib();
        return state;
    };

    std::mt19937_64 random(s.seed);
    std::uniform_int_distribution<int32_t> count(1, s.max_count);
    std::uniform_int_distribution<long> burn_us(0, s.max_burn_ms * 1000), rest_us(0, s.max_rest_ms * 1000);
    long false_starts = 0, workers = 0;
    int most_threads = threads_before;
    ended_state first{};
    // Said before the first cycle also so that the progress lines that follow touch no code
    // of the C library's for the first time between the two readings of resident memory.
    std::fprintf(stderr, "soak: %ld of %ld cycles\n", 0L, s.cycles);
    const auto began = std::chrono::steady_clock::now();
    for (long cycle = 0; cycle < s.cycles; ++cycle) {
        // The first cycle runs the most workers the later ones are likely to meet at once:
        // two starts of the largest count, with no stop between them.
        const int starts = cycle == 0 ? 2 : 1;
        for (int start = 0; start < starts; ++start) {
            const int32_t n = cycle == 0 ? s.max_count : count(random);
            workers += n;
            if (!model.startBurning(n)) ++false_starts;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(burn_us(random)));
        most_threads = std::max(most_threads, process_state::threads());
        model.stopBurning();
        std::this_thread::sleep_for(std::chrono::microseconds(rest_us(random)));
        if (cycle == 0) first = after_workers_end();
        if (s.cycles >= 1000 && (cycle + 1) % (s.cycles / 10) == 0)
            std::fprintf(stderr, "soak: %ld of %ld cycles\n", cycle + 1, s.cycles);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const ended_state last = after_workers_end();
    const double growth =
        100.0 * static_cast<double>(last.anonymous_kib - first.anonymous_kib) / static_cast<double>(first.anonymous_kib);

    std::printf("soak: %ld cycles of 1 to %" PRId32 " workers (%ld in all), burning 0 to %ld ms, resting 0 to %ld ms, "
                "seed %" PRIu64 ", %.1f s\n",
                s.cycles, s.max_count, workers, s.max_burn_ms, s.max_rest_ms, s.seed, seconds);
    std::printf("  threads: %d before, %d after, at most %d; false starts: %ld; buffers still held: %ld\n",
                threads_before, last.threads, most_threads, false_starts, last.buffers_held);
    std::printf("  resident: %ld KiB after the first cycle, %ld KiB after the last; anonymous: %ld KiB, %ld KiB "
                "(%+.2f%%%s)\n",
                first.resident_kib, last.resident_kib, first.anonymous_kib, last.anonymous_kib, growth,
                judge_resident ? "" : ", not judged under a sanitizer");

    bool kept = true;
    const auto broken = [&kept](bool failed, const char *promise) {
        if (failed) std::printf("FAIL: %s\n", promise);
        kept = kept && !failed;
    };
    broken(false_starts != 0, "every start of the soak starts all its workers");
    broken(last.threads != threads_before, "the thread count comes back to where it started");
    broken(last.buffers_held != 0, "every worker gives its buffers back");
    broken(judge_resident && growth > 2.0,
           "anonymous resident memory stays within 2% of its level after the first cycle");
    return kept ? 0 : 1;
}
