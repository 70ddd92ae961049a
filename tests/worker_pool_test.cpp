#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sweat house/generate_sweat.h"
#include "sweat house/worker_pool.h"
#include "sweat house/workloads.h"
#include "tests/support/process_state.h"

// The engine's private behaviour, seen through link seams (see tests/CMakeLists.txt):
// pthread_create runs each worker under a recorder and can fail the k-th creation; the
// allocator records, fails or holds the workers' two 128 MiB buffers; the random source
// records and can script the draws, and at the end of a script reads the worker's
// arithmetic state back from its stack; the decryptor records which blocks it is given;
// operator new can fail once, for the thread list; pthread_detach records its handles.

namespace {

constexpr size_t buffer_bytes = 134'217'728;
constexpr uint32_t block_bound = 8'388'607;

// What the seams saw of one burn worker. Written on its own thread; the test reads the
// plain fields only once `ended` is set.
struct worker_record {
    void *(*start)(void *) = nullptr;
    void *argument = nullptr;
    pthread_t handle{};
    bool held_before_flag_test = false;
    int buffers_allocated = 0;
    uint8_t *crypt_in = nullptr;
    uint8_t *crypt_out = nullptr;
    bool crypt_in_freed = false;
    bool crypt_out_freed = false;
    std::vector<std::pair<uint32_t, uint32_t>> draws;      // bound, result
    std::vector<std::pair<ptrdiff_t, ptrdiff_t>> blocks;   // source offset in crypt_in, destination offset in crypt_out
    std::atomic<unsigned> passes{0};                        // draws with bound 5
    std::vector<arithmetic_state> states_at_script_end;     // see states_on_own_stack
    std::atomic<bool> ended{false};
};

struct creation {
    bool flag_clear;  // the stop flag as the creation found it
    bool default_attributes;
    void *(*start)(void *);
    void *argument;
};

// What the seams do; set while no worker runs.
struct seam_settings {
    size_t failing_creation = 0;        // 1-based pthread_create call of the test that fails
    int workers_held_before_flag_test = 0;  // the first ones wait once both buffers are theirs
    bool fail_crypt_in = false;
    bool fail_crypt_out = false;
    std::vector<uint32_t> scripted_draws;   // each worker's first draws return these
    bool hold_when_script_ends = false;     // the draw after them waits for the gate,
    std::optional<uint32_t> held_result;    // then returns this (a real draw if none)
    bool read_state_when_script_ends = false;
};

// Where held workers wait until the test opens it.
class gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool reached_by(int workers) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ >= workers; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
        waiting_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

seam_settings settings;
gate hold;
std::vector<creation> creations;                      // main thread only
std::vector<std::unique_ptr<worker_record>> records;  // main thread only; one per started worker
std::vector<pthread_t> detached;                      // main thread only
std::atomic<bool> fail_next_new{false};
thread_local worker_record *current = nullptr;        // the worker running on this thread

void *run_recorded(void *record_pointer) {
    auto *record = static_cast<worker_record *>(record_pointer);
    current = record;
    void *result = record->start(record->argument);
    EXPECT_EQ(result, nullptr);
    record->ended.store(true, std::memory_order_release);
    return result;
}

// The first 128 MiB allocation of a worker is its crypt_in, the second its crypt_out.
template <typename Allocate>
void *allocate_buffer(worker_record &record, Allocate allocate) {
    const bool second = record.buffers_allocated++ == 1;
    auto *buffer = static_cast<uint8_t *>((second ? settings.fail_crypt_out : settings.fail_crypt_in) ? nullptr : allocate());
    (second ? record.crypt_out : record.crypt_in) = buffer;
    if (second && record.held_before_flag_test) hold.wait();
    return buffer;
}

// The worker's arithmetic state is automatic storage of its thread body, so while the
// worker is in a draw it lies on the worker's own stack above the draw's frame. Gives a
// copy of every state-sized stretch there whose cursor field holds `cursor`. It reads
// whatever the stack holds, padding and a sanitizer's red zones included, so it reads
// byte by byte outside the sanitizers' view.
[[gnu::noinline, gnu::no_sanitize("address", "thread")]] std::vector<arithmetic_state> states_on_own_stack(
    uint64_t cursor) {
    pthread_attr_t attributes;
    void *stack = nullptr;
    size_t stack_size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {};
    pthread_attr_getstack(&attributes, &stack, &stack_size);
    pthread_attr_destroy(&attributes);
    const auto from = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t to = reinterpret_cast<uintptr_t>(stack) + stack_size;
    constexpr size_t cursor_offset = offsetof(arithmetic_state, cursor);
    std::vector<arithmetic_state> found;
    for (uintptr_t base = (from + alignof(arithmetic_state) - 1) & ~(alignof(arithmetic_state) - 1);
         base + sizeof(arithmetic_state) <= to; base += alignof(arithmetic_state)) {
        if (*reinterpret_cast<const volatile uint64_t *>(base + cursor_offset) != cursor) continue;
        arithmetic_state copy;
        auto *bytes = reinterpret_cast<unsigned char *>(&copy);
        for (size_t i = 0; i < sizeof copy; ++i) bytes[i] = *reinterpret_cast<const volatile unsigned char *>(base + i);
        found.push_back(copy);
    }
    return found;
}

}  // namespace

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
int __real_pthread_detach(pthread_t);
void *__real_calloc(size_t, size_t);
void *__real_malloc(size_t);
void __real_free(void *);
void *__real__Znwm(size_t);
uint32_t __real__ZN4libc18arc4random_uniformEj(uint32_t);
void __real__Z22whitebox_aes_decryptorPKhPh(const uint8_t *, uint8_t *);

int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                          void *argument) {
    creations.push_back({!worker_pool::gtfo.load(), attributes == nullptr, start, argument});
    if (creations.size() == settings.failing_creation) return EAGAIN;
    auto record = std::make_unique<worker_record>();
    record->start = start;
    record->argument = argument;
    record->held_before_flag_test = static_cast<int>(records.size()) < settings.workers_held_before_flag_test;
    const int result = __real_pthread_create(thread, attributes, run_recorded, record.get());
    if (result == 0) {
        record->handle = *thread;
        records.push_back(std::move(record));
    }
    return result;
}

int __wrap_pthread_detach(pthread_t thread) {
    detached.push_back(thread);
    return __real_pthread_detach(thread);
}

void *__wrap_calloc(size_t count, size_t size) {
    if (current == nullptr || count * size != buffer_bytes) return __real_calloc(count, size);
    return allocate_buffer(*current, [&] { return __real_calloc(count, size); });
}

void *__wrap_malloc(size_t size) {
    if (current == nullptr || size != buffer_bytes) return __real_malloc(size);
    return allocate_buffer(*current, [&] { return __real_malloc(size); });
}

void __wrap_free(void *pointer) {
    if (worker_record *record = current; record != nullptr && pointer != nullptr) {
        if (pointer == record->crypt_in) record->crypt_in_freed = true;
        if (pointer == record->crypt_out) record->crypt_out_freed = true;
    }
    __real_free(pointer);
}

void *__wrap__Znwm(size_t size) {
    if (fail_next_new.exchange(false)) throw std::bad_alloc();
    return __real__Znwm(size);
}

uint32_t __wrap__ZN4libc18arc4random_uniformEj(uint32_t bound) {
    worker_record *record = current;
    if (record == nullptr) return __real__ZN4libc18arc4random_uniformEj(bound);
    const size_t drawn = record->draws.size();
    uint32_t result;
    if (drawn < settings.scripted_draws.size()) {
        result = settings.scripted_draws[drawn];
    } else if (drawn == settings.scripted_draws.size() && settings.hold_when_script_ends) {
        if (settings.read_state_when_script_ends) {
            // Every arithmetic pass so far has added 388 to the cursor.
            uint64_t cursor = initial_cursor;
            for (const auto &[b, r] : record->draws)
                if (b == 5 && r % 2 == 0) cursor += workload_tables::workload_steps;
            record->states_at_script_end = states_on_own_stack(cursor);
        }
        hold.wait();
        result = settings.held_result.value_or(__real__ZN4libc18arc4random_uniformEj(bound));
    } else {
        result = __real__ZN4libc18arc4random_uniformEj(bound);
    }
    record->draws.emplace_back(bound, result);
    if (bound == 5) record->passes.fetch_add(1);
    return result;
}

void __wrap__Z22whitebox_aes_decryptorPKhPh(const uint8_t *in, uint8_t *out) {
    if (worker_record *record = current; record != nullptr)
        record->blocks.emplace_back(in - record->crypt_in, out - record->crypt_out);
    __real__Z22whitebox_aes_decryptorPKhPh(in, out);
}
}  // extern "C"

namespace {

template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool all_workers_ended() {
    return eventually([] {
        for (const auto &record : records)
            if (!record->ended.load(std::memory_order_acquire)) return false;
        return true;
    });
}

void *index_argument(intptr_t index) { return reinterpret_cast<void *>(index); }

class WorkerPool : public ::testing::Test {
protected:
    void SetUp() override {
        settings = {};
        hold.close();
        creations.clear();
        records.clear();
        detached.clear();
    }
    void TearDown() override {
        stop_sweating();
        hold.open();
        EXPECT_TRUE(all_workers_ended());
    }
};

class NonPositiveCount : public WorkerPool, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NonPositiveCount, ClearsTheFlagStartsNothingAndReturnsTrue) {
    ASSERT_TRUE(make_it_sweat(1));
    const std::vector<pthread_t> list = worker_pool::threads;
    worker_pool::gtfo = true;  // raised, with a handle in the list
    EXPECT_TRUE(make_it_sweat(GetParam()));
    EXPECT_FALSE(worker_pool::gtfo.load());
    EXPECT_EQ(worker_pool::threads, list);
    EXPECT_EQ(creations.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Counts, NonPositiveCount, ::testing::Values(0, -1, INT32_MIN));

// Starts with no stop between them append behind each other; each batch counts from 0.
// Each start follows a raised flag, which it clears before it creates its first worker;
// every worker is detached.
class Starts : public WorkerPool, public ::testing::WithParamInterface<std::vector<int32_t>> {};

TEST_P(Starts, AppendOneHandlePerWorkerInIndexOrder) {
    std::vector<void *> expected_arguments;
    for (int32_t count : GetParam()) {
        worker_pool::gtfo = true;
        EXPECT_TRUE(make_it_sweat(count));
        EXPECT_FALSE(worker_pool::gtfo.load());
        for (int32_t index = 0; index < count; ++index) expected_arguments.push_back(index_argument(index));
    }
    std::vector<void *> arguments;
    for (const creation &c : creations) {
        EXPECT_TRUE(c.flag_clear);
        EXPECT_TRUE(c.default_attributes);
        EXPECT_EQ(c.start, &worker_pool::foo);
        arguments.push_back(c.argument);
    }
    EXPECT_EQ(arguments, expected_arguments);
    std::vector<pthread_t> handles;
    for (const auto &record : records) handles.push_back(record->handle);
    EXPECT_EQ(worker_pool::threads, handles);
    EXPECT_EQ(detached, handles);
}

INSTANTIATE_TEST_SUITE_P(Batches, Starts,
                         ::testing::Values(std::vector<int32_t>{1}, std::vector<int32_t>{3},
                                           std::vector<int32_t>{2, 3}));

TEST_F(WorkerPool, StopsWithNoRunChangeNothingButTheFlag) {
    for (int stop = 0; stop < 2; ++stop) {
        stop_sweating();
        EXPECT_TRUE(worker_pool::gtfo.load());
        EXPECT_TRUE(worker_pool::threads.empty());
    }
    EXPECT_TRUE(creations.empty());
}

// Starts `workers`, waits until every one is held at the gate, stops the run while they are
// held there, then lets them go and waits for their ends.
void stop_while_held(int32_t workers) {
    ASSERT_TRUE(make_it_sweat(workers));
    ASSERT_TRUE(hold.reached_by(workers));
    stop_sweating();
    hold.open();
    ASSERT_TRUE(all_workers_ended());
}

TEST_F(WorkerPool, StopStraightAfterAStartEndsEveryWorkerWithoutAPass) {
    settings.workers_held_before_flag_test = 3;
    ASSERT_NO_FATAL_FAILURE(stop_while_held(3));
    ASSERT_EQ(records.size(), 3u);
    for (const auto &record : records) {
        EXPECT_NE(record->crypt_in, nullptr);
        EXPECT_NE(record->crypt_out, nullptr);
        EXPECT_TRUE(record->crypt_in_freed);
        EXPECT_TRUE(record->crypt_out_freed);
        EXPECT_TRUE(record->draws.empty());
    }
}

// Both workers are held inside their first pass, a cipher pass, while the stop runs: the
// stop cannot have waited for them. Each then finishes that pass and runs no other.
TEST_F(WorkerPool, StopReturnsWhileWorkersAreMidPassAndEachFinishesItsPass) {
    settings.hold_when_script_ends = true;
    settings.held_result = 1;
    ASSERT_NO_FATAL_FAILURE(stop_while_held(2));
    ASSERT_EQ(records.size(), 2u);
    for (const auto &record : records) {
        ASSERT_EQ(record->draws.size(), 3u);
        EXPECT_EQ(record->draws[1].first, block_bound);
        EXPECT_EQ(record->draws[2].first, block_bound);
        EXPECT_EQ(record->blocks.size(), 1u);
        EXPECT_TRUE(record->crypt_in_freed);
        EXPECT_TRUE(record->crypt_out_freed);
    }
}

// Lets n real workers make some passes each, then stops them.
void burn_briefly(int32_t workers) {
    ASSERT_TRUE(make_it_sweat(workers));
    ASSERT_TRUE(eventually([] {
        for (const auto &record : records)
            if (record->passes.load() < 200) return false;
        return true;
    }));
    stop_sweating();
}

TEST_F(WorkerPool, EveryWorkerEndsAfterAStop) {
    // A first thread can bring helper threads of its own (a sanitizer's): count after it.
    std::thread([] {}).join();
    const int before = process_state::threads();
    ASSERT_NO_FATAL_FAILURE(burn_briefly(3));
    EXPECT_TRUE(eventually([&] { return process_state::threads() == before; })) << process_state::threads() << " threads, " << before << " before";
}

// Real draws: every draw of 1 or 3 makes one cipher pass, with two block draws of its own,
// on whole blocks of the worker's own buffers short of their last block.
TEST_F(WorkerPool, CipherPassesOfRealDrawsStayInTheirBuffersShortOfTheLastBlock) {
    ASSERT_NO_FATAL_FAILURE(burn_briefly(2));
    ASSERT_TRUE(all_workers_ended());
    for (const auto &record : records) {
        size_t cipher_draws = 0;
        for (size_t i = 0; i < record->draws.size(); ++i) {
            const auto [bound, result] = record->draws[i];
            if (bound != 5 || (result != 1 && result != 3)) continue;
            ++cipher_draws;
            ASSERT_LT(i + 2, record->draws.size());
            EXPECT_EQ(record->draws[i + 1].first, block_bound);
            EXPECT_EQ(record->draws[i + 2].first, block_bound);
        }
        EXPECT_EQ(record->blocks.size(), cipher_draws);
        for (const auto &[source, destination] : record->blocks) {
            for (const ptrdiff_t offset : {source, destination}) {
                EXPECT_EQ(offset % 16, 0);
                EXPECT_GE(offset, 0);
                EXPECT_LT(offset, static_cast<ptrdiff_t>(buffer_bytes - 16));
            }
        }
    }
}

bool same_state(const arithmetic_state &a, const arithmetic_state &b) {
    const auto same_extended = [](const long double *x, const long double *y) {
        for (size_t i = 0; i < arithmetic_entries; ++i)
            if (bits_of(x[i]).significand != bits_of(y[i]).significand ||
                bits_of(x[i]).sign_exponent != bits_of(y[i]).sign_exponent)
                return false;
        return true;
    };
    return a.cursor == b.cursor && std::equal(a.alu1, a.alu1 + arithmetic_entries, b.alu1) &&
           std::equal(a.alu2, a.alu2 + arithmetic_entries, b.alu2) && same_extended(a.fpu1, b.fpu1) &&
           same_extended(a.fpu2, b.fpu2) && same_extended(a.fpu3, b.fpu3) && same_extended(a.fpu4, b.fpu4) &&
           same_extended(a.fpu5, b.fpu5);
}

// Scripted draws: 0, 2 and 4 run that workload and draw nothing more, so the worker's state
// is then the set-up state after workloads 0, 2 and 4 in turn; 1 and 3 run a cipher pass
// that draws the source block first, then the destination block, and leaves the state
// alone. The largest index that the bound lets through, 8,388,606, reaches the block just
// before the last one.
TEST_F(WorkerPool, EachDrawRunsItsPassAndTheLargestBlockIndexIsShortOfTheLastBlock) {
    constexpr uint32_t largest = block_bound - 1;
    settings.scripted_draws = {0, 1, largest, 0, 2, 3, 0, largest, 4};
    settings.hold_when_script_ends = true;
    settings.held_result = 0;
    settings.read_state_when_script_ends = true;
    ASSERT_NO_FATAL_FAILURE(stop_while_held(1));
    const worker_record &record = *records.at(0);
    std::vector<uint32_t> bounds;
    for (const auto &[bound, result] : record.draws) bounds.push_back(bound);
    const uint32_t b = block_bound;
    EXPECT_EQ(bounds, (std::vector<uint32_t>{5, 5, b, b, 5, 5, b, b, 5, 5}));
    const ptrdiff_t last_used = 16 * ptrdiff_t{largest};
    EXPECT_EQ(record.blocks, (std::vector<std::pair<ptrdiff_t, ptrdiff_t>>{{last_used, 0}, {0, last_used}}));
    arithmetic_state expected;
    set_up_arithmetic_state(expected);
    workload_0(expected);
    workload_2(expected);
    workload_4(expected);
    EXPECT_TRUE(std::ranges::any_of(record.states_at_script_end, [&](const auto &s) { return same_state(s, expected); }))
        << record.states_at_script_end.size() << " states with the expected cursor on the worker's stack, none as expected";
}

struct failed_creation {
    int32_t earlier_workers;  // started by a start before, in the same run
    int32_t count;
    size_t failing;           // which creation of the failing start fails, from 1
};

class CreationFailure : public WorkerPool, public ::testing::WithParamInterface<failed_creation> {};

TEST_P(CreationFailure, StopsTheRunAndReturnsFalse) {
    const failed_creation c = GetParam();
    settings.failing_creation = static_cast<size_t>(c.earlier_workers) + c.failing;
    ASSERT_TRUE(make_it_sweat(c.earlier_workers));
    EXPECT_FALSE(make_it_sweat(c.count));
    EXPECT_TRUE(worker_pool::gtfo.load());
    EXPECT_TRUE(worker_pool::threads.empty());
    EXPECT_EQ(creations.size(), settings.failing_creation);  // no index after the failed one is tried
    EXPECT_EQ(records.size(), settings.failing_creation - 1);
    EXPECT_TRUE(all_workers_ended());
}

INSTANTIATE_TEST_SUITE_P(Cases, CreationFailure,
                         ::testing::Values(failed_creation{0, 5, 3}, failed_creation{0, 1, 1},
                                           failed_creation{2, 3, 2}),
                         [](const auto &test) {
                             const failed_creation c = test.param;
                             return "after_" + std::to_string(c.earlier_workers) + "_creation_" +
                                    std::to_string(c.failing) + "_of_" + std::to_string(c.count) + "_fails";
                         });

// The list has room for one handle fewer than the start needs. The start makes room for
// all of its handles before it creates a worker, so none runs unrecorded.
TEST_F(WorkerPool, StartWhoseListCannotGrowStopsTheRunAndReturnsFalse) {
    ASSERT_TRUE(make_it_sweat(1));
    const auto count = static_cast<int32_t>(worker_pool::threads.capacity());
    fail_next_new = true;
    EXPECT_FALSE(make_it_sweat(count));
    fail_next_new = false;
    EXPECT_TRUE(worker_pool::gtfo.load());
    EXPECT_TRUE(worker_pool::threads.empty());
    EXPECT_EQ(creations.size(), 1u);
    EXPECT_TRUE(all_workers_ended());
}

TEST_F(WorkerPool, WorkerThatMissesItsStopRunsOnInTheNextRunAndEndsAtItsStop) {
    settings.workers_held_before_flag_test = 1;
    ASSERT_TRUE(make_it_sweat(1));
    ASSERT_TRUE(hold.reached_by(1));
    stop_sweating();
    ASSERT_TRUE(make_it_sweat(1));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(worker_pool::threads, std::vector<pthread_t>{records[1]->handle});
    hold.open();
    const worker_record &late = *records[0];
    EXPECT_TRUE(eventually([&] { return late.passes.load() >= 10; }));
    EXPECT_FALSE(late.ended.load());
    stop_sweating();
    EXPECT_TRUE(all_workers_ended());
}

struct failed_buffers {
    bool crypt_in;
    bool crypt_out;
};

class AllocationFailure : public WorkerPool, public ::testing::WithParamInterface<failed_buffers> {};

TEST_P(AllocationFailure, EndsTheWorkerWithItsLogLineAndNoPass) {
    settings.fail_crypt_in = GetParam().crypt_in;
    settings.fail_crypt_out = GetParam().crypt_out;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(make_it_sweat(1));
    const bool ended = all_workers_ended();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(log, "burn worker: cannot allocate its buffers, ending\n");
    const worker_record &record = *records.at(0);
    EXPECT_TRUE(record.draws.empty());
    EXPECT_EQ(record.crypt_in != nullptr, record.crypt_in_freed);
    EXPECT_EQ(record.crypt_out != nullptr, record.crypt_out_freed);
}

INSTANTIATE_TEST_SUITE_P(Buffers, AllocationFailure,
                         ::testing::Values(failed_buffers{true, false}, failed_buffers{false, true},
                                           failed_buffers{true, true}),
                         [](const auto &test) {
                             const failed_buffers b = test.param;
                             return std::string(b.crypt_in && b.crypt_out ? "both" : b.crypt_in ? "crypt_in" : "crypt_out");
                         });

// Runs in a child process: one worker under an address-space limit that leaves room for
// its stack and little else.
[[noreturn]] void burn_under_an_address_space_limit() {
    const auto limit = static_cast<rlim_t>(process_state::address_space_kib() * 1024 + (32 << 20));
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(10);
    if (!make_it_sweat(1)) std::_Exit(11);
    if (!all_workers_ended()) std::_Exit(12);
    if (!records.at(0)->draws.empty()) std::_Exit(13);
    stop_sweating();
    std::exit(0);
}

// A real allocation failure: the child's worker ends cleanly with its log line, and the
// child goes on to exit normally.
TEST_F(WorkerPool, WorkerUnderAnAddressSpaceLimitEndsAndTheProcessGoesOn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(burn_under_an_address_space_limit(), ::testing::ExitedWithCode(0),
                "burn worker: cannot allocate its buffers, ending\n");
}

}  // namespace
