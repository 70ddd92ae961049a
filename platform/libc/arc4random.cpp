#include "platform/libc/arc4random.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/libc/keystream.h"

namespace libc {

chacha20_words chacha20_block(const chacha20_words &input) {
    chacha20_words x = input;
    const auto quarter_round = [&x](int a, int b, int c, int d) {
        x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 16);
        x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 12);
        x[a] += x[b]; x[d] = std::rotl(x[d] ^ x[a], 8);
        x[c] += x[d]; x[b] = std::rotl(x[b] ^ x[c], 7);
    };
    for (int double_round = 0; double_round < 10; ++double_round) {
        quarter_round(0, 4, 8, 12);
        quarter_round(1, 5, 9, 13);
        quarter_round(2, 6, 10, 14);
        quarter_round(3, 7, 11, 15);
        quarter_round(0, 5, 10, 15);
        quarter_round(1, 6, 11, 12);
        quarter_round(2, 7, 8, 13);
        quarter_round(3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) x[i] += input[i];
    return x;
}

namespace {

// One thread's keystream: a random key, a 64-bit block counter in words 12 and 13, a zero
// nonce. Zero-initialised thread-local data needs no constructor and no guard, so a draw
// costs a few loads from the thread's own block; the kernel is entered once per thread,
// for the key, never per draw.
struct keystream {
    chacha20_words input;
    chacha20_words block;
    uint32_t words_left;  // unread words at the end of `block`
    bool seeded;
};
thread_local keystream stream;

// The draw has no way to report a failure, and a keystream without a random key would
// repeat in every thread; so a kernel that cannot give 32 random bytes ends the process,
// with one line on stderr that says why.
[[noreturn]] void cannot_seed(std::string_view why) {
    constexpr std::string_view opening = "arc4random_uniform: cannot seed from getrandom: ";
    char line[160];
    const size_t why_length = std::min(why.size(), sizeof line - opening.size() - 1);
    std::memcpy(line, opening.data(), opening.size());
    std::memcpy(line + opening.size(), why.data(), why_length);
    line[opening.size() + why_length] = '\n';
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, opening.size() + why_length + 1);
    std::abort();
}

// A call that a signal interrupted, and one that gives fewer bytes than asked for, are no
// failures: what is missing is asked for again.
void seed(keystream &s) {
    s.input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"
    auto *key = reinterpret_cast<unsigned char *>(&s.input[4]);
    for (size_t filled = 0; filled < 32;) {
        const ssize_t got = getrandom(key + filled, 32 - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got == 0) {
            cannot_seed("no bytes");  // asking again could go on for ever
        } else if (const int error = errno; error != EINTR) {
            const char *description = strerrordesc_np(error);
            cannot_seed(description != nullptr ? description : "unknown error");
        }
    }
    s.seeded = true;
}

// Once every 16 draws; kept out of line so that the draw stays a few instructions.
[[gnu::noinline]] void refill() {
    if (!stream.seeded) seed(stream);
    stream.block = chacha20_block(stream.input);
    if (++stream.input[12] == 0) ++stream.input[13];
    stream.words_left = 16;
}

uint32_t next_word() {
    if (stream.words_left == 0) refill();
    return stream.block[16 - stream.words_left--];
}

}  // namespace

uint32_t arc4random_uniform(uint32_t upper_bound) {
    return uniform_below<uint32_t, uint64_t>(upper_bound, next_word);
}

}  // namespace libc
