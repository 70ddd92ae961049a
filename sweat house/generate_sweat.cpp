#include "sweat house/generate_sweat.h"

// ---- arithmetic workloads ------------------------------------------------------------


// ---- worker pool and burn worker -----------------------------------------------------

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/libc/arc4random.h"
#include "sweat house/whitebox_aes.h"
#include "sweat house/worker_pool.h"
#include "sweat house/workloads.h"

namespace worker_pool {

// A relaxed one-byte atomic is a plain byte load on x86-64, and enough: nothing else passes
// from the main thread to a worker through the flag.
constinit std::atomic<bool> gtfo{false};
static_assert(sizeof gtfo == 1 && std::atomic<bool>::is_always_lock_free);

constinit std::vector<pthread_t> threads;

// 8,388,608 blocks of 16 bytes per buffer. The block draws stay below 8,388,607, so the
// last block of either buffer is never touched.
constexpr size_t buffer_bytes = size_t{128} << 20;
constexpr uint32_t block_bound = 8'388'607;

// Kept out of foo so that its code can be read back and checked: no call but the draws, the
// workloads and the decryptor, and no access to engine state but the flag test after each
// pass.
[[gnu::noinline]] static void run_passes(arithmetic_state &state, const uint8_t *crypt_in, uint8_t *crypt_out) {
    while (!gtfo.load(std::memory_order_relaxed)) {
        switch (libc::arc4random_uniform(5)) {
        case 0: workload_0(state); break;
        case 2: workload_2(state); break;
        case 4: workload_4(state); break;
        default: {  // 1 or 3: a cipher pass
            const size_t source = libc::arc4random_uniform(block_bound);
            const size_t destination = libc::arc4random_uniform(block_bound);
            whitebox_aes_decryptor(crypt_in + 16 * source, crypt_out + 16 * destination);
        }
        }
        // Nothing reads what a pass computes, and the load is the product: keep every pass.
        keep_work(&state);
    }
}

void *foo(void *) {
    arithmetic_state state;
    set_up_arithmetic_state(state);
    // crypt_in is never written: zero-filled pages that stay off the resident set.
    auto *crypt_in = static_cast<uint8_t *>(calloc(buffer_bytes, 1));
    auto *crypt_out = static_cast<uint8_t *>(malloc(buffer_bytes));
    if (crypt_in != nullptr && crypt_out != nullptr) {
        run_passes(state, crypt_in, crypt_out);
    } else {
        // Without its buffers the worker cannot run a cipher pass; it ends, and its run goes
        // on without it. The engine has no logging call of its own: one line to stderr.
        constexpr std::string_view line = "burn worker: cannot allocate its buffers, ending\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    }
    free(crypt_in);
    free(crypt_out);
    return nullptr;
}

}  // namespace worker_pool

bool make_it_sweat(int32_t thread_count) {
    using namespace worker_pool;
    gtfo.store(false, std::memory_order_relaxed);
    if (thread_count <= 0) return true;
    // Room for every handle before the first worker starts, so that no worker runs
    // unrecorded and the appends below cannot fail.
    try {
        threads.reserve(threads.size() + static_cast<size_t>(thread_count));
    } catch (...) {
        stop_sweating();
        return false;
    }
    for (int32_t index = 0; index < thread_count; ++index) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, foo, reinterpret_cast<void *>(static_cast<intptr_t>(index))) != 0) {
            stop_sweating();
            return false;
        }
        pthread_detach(thread);
        threads.push_back(thread);
    }
    return true;
}

void stop_sweating() {
    using namespace worker_pool;
    gtfo.store(true, std::memory_order_relaxed);
    threads.clear();
}
