// Start and stop latency of the burn engine: from make_it_sweat to every worker in its
// first pass, and from stop_sweating to the last worker's end. Usage: engine_latency N...
//
// The moments are taken inside the workers through link seams (see bench/CMakeLists.txt):
// a worker is running at its first draw, and gone when foo has returned.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "sweat house/generate_sweat.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::atomic<int> running{0};
std::atomic<int> alive{0};
std::atomic<int64_t> last_start{0};  // nanoseconds on clock_type, the latest first draw
std::atomic<int64_t> last_end{0};    // the latest end of foo
thread_local bool drawn = false;

int64_t now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now().time_since_epoch()).count(); }

void note_latest(std::atomic<int64_t> &latest, int64_t moment) {
    int64_t seen = latest.load();
    while (seen < moment && !latest.compare_exchange_weak(seen, moment)) {
    }
}

struct launch {
    void *(*start)(void *);
    void *argument;
};

void *run_timed(void *pointer) {
    const launch l = *static_cast<launch *>(pointer);
    delete static_cast<launch *>(pointer);
    void *result = l.start(l.argument);
    note_latest(last_end, now());
    alive.fetch_sub(1);
    return result;
}

}  // namespace

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
uint32_t __real__ZN4libc18arc4random_uniformEj(uint32_t);

int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *), void *argument) {
    alive.fetch_add(1);
    const int result = __real_pthread_create(thread, attributes, run_timed, new launch{start, argument});
    if (result != 0) alive.fetch_sub(1);
    return result;
}

uint32_t __wrap__ZN4libc18arc4random_uniformEj(uint32_t bound) {
    if (!drawn) {
        drawn = true;
        note_latest(last_start, now());
        running.fetch_add(1);
    }
    return __real__ZN4libc18arc4random_uniformEj(bound);
}
}

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s N...\n", argv[0]);
        return 2;
    }
    constexpr int rounds = 5;
    std::printf("%8s %22s %22s\n", "workers", "start ms (median max)", "stop ms (median max)");
    for (int a = 1; a < argc; ++a) {
        const int workers = std::atoi(argv[a]);
        std::vector<double> start_ms, stop_ms;
        for (int round = 0; round < rounds; ++round) {
            running = 0;
            last_start = 0;
            last_end = 0;
            const int64_t started = now();
            if (!make_it_sweat(workers)) {
                std::fprintf(stderr, "make_it_sweat(%d) failed\n", workers);
                return 1;
            }
            while (running.load() < workers) std::this_thread::sleep_for(std::chrono::microseconds(100));
            start_ms.push_back(static_cast<double>(last_start.load() - started) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const int64_t stopped = now();
            stop_sweating();
            while (alive.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
            stop_ms.push_back(static_cast<double>(last_end.load() - stopped) / 1e6);
        }
        std::sort(start_ms.begin(), start_ms.end());
        std::sort(stop_ms.begin(), stop_ms.end());
        std::printf("%8d %10.2f %11.2f %10.2f %11.2f\n", workers, start_ms[rounds / 2], start_ms.back(),
                    stop_ms[rounds / 2], stop_ms.back());
    }
    return 0;
}
