#include "tests/support/fake_engine.h"

#include <atomic>

#include "sweat house/generate_sweat.h"

namespace {
std::atomic<bool> answer{true};
std::atomic<int> stops{0};
std::vector<int32_t> starts;  // the engine's calls come from the main thread only
std::atomic<void (*)(const char *)> observer{nullptr};

void tell(const char *call) {
    if (const auto see = observer.load()) see(call);
}
}  // namespace

bool make_it_sweat(int32_t thread_count) {
    starts.push_back(thread_count);
    tell("make_it_sweat");
    return answer.load();
}

void stop_sweating() {
    stops.fetch_add(1);
    tell("stop_sweating");
}

namespace fake_engine {

void reset() {
    answer.store(true);
    stops.store(0);
    starts.clear();
}

void set_answer(bool started) { answer.store(started); }

void set_observer(void (*see)(const char *call)) { observer.store(see); }

std::vector<int32_t> start_requests() { return starts; }

int stop_count() { return stops.load(); }

}  // namespace fake_engine
