#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/libc/arc4random.h"
#include "platform/libc/keystream.h"

// Link seam (-Wl,--wrap=getrandom): counts the kernel's seeds and can make them all-zero
// keys, so that a stream can be checked against published keystreams and a statistical
// test gives the same verdict on every run. It can also script the answers of the next
// calls: interrupted, short, failed.
namespace {
std::atomic<int> getrandom_calls{0};
std::atomic<bool> zero_keys{false};

// A scripted answer: `result` bytes when it is positive, else `result` with `error` in errno.
// The bytes given are those of the key 00 01 02 ... 1f at the places asked for, which the
// seam reads off the length asked for: a seed asks for the 32 - k bytes from byte k on.
struct answer {
    ssize_t result;
    int error;
};
std::vector<answer> answers;  // set before the thread that seeds starts
size_t answered = 0;          // used only by the thread that seeds
}  // namespace

extern "C" ssize_t __real_getrandom(void *buffer, size_t length, unsigned flags);
extern "C" ssize_t __wrap_getrandom(void *buffer, size_t length, unsigned flags) {
    getrandom_calls.fetch_add(1);
    if (answered < answers.size()) {
        const answer a = answers[answered++];
        if (a.result <= 0) {
            errno = a.error;
            return a.result;
        }
        const size_t given = std::min(length, static_cast<size_t>(a.result));
        for (size_t i = 0; i < given; ++i) static_cast<unsigned char *>(buffer)[i] = static_cast<unsigned char>(32 - length + i);
        return static_cast<ssize_t>(given);
    }
    if (!zero_keys.load()) return __real_getrandom(buffer, length, flags);
    std::memset(buffer, 0, length);
    return static_cast<ssize_t>(length);
}

namespace {

// Every thread has its own keystream: run `draws` on a new one to start from its seed.
template <typename Draws>
void on_new_thread(Draws draws) {
    std::thread(draws).join();
}

class ZeroKey : public ::testing::Test {
protected:
    void SetUp() override { zero_keys = true; }
    void TearDown() override { zero_keys = false; }
};

TEST(ChaCha20, BlockMatchesRfc8439Section232) {
    const libc::chacha20_words input = {
        0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
        0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
        0x00000001, 0x09000000, 0x4a000000, 0x00000000};
    const libc::chacha20_words expected = {
        0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
        0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
        0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
    EXPECT_EQ(libc::chacha20_block(input), expected);
}

// RFC 8439 A.1, test vectors 1 and 2: the all-zero key and nonce, blocks 0 and 1. With the
// bound 2^32 - 1 a draw is its keystream word minus one (only the word 0 is drawn again,
// and these blocks hold none), so the first 32 draws show the stream word by word.
TEST_F(ZeroKey, StreamIsTheChaCha20KeystreamOfItsKey) {
    const std::vector<uint32_t> keystream = {
        0xade0b876, 0x903df1a0, 0xe56a5d40, 0x28bd8653, 0xb819d2bd, 0x1aed8da0, 0xccef36a8,
        0xc70d778b, 0x7c5941da, 0x8d485751, 0x3fe02477, 0x374ad8b8, 0xf4b8436a, 0x1ca11815,
        0x69b687c3, 0x8665eeb2, 0xbee7079f, 0x7a385155, 0x7c97ba98, 0x0d082d73, 0xa0290fcb,
        0x6965e348, 0x3e53c612, 0xed7aee32, 0x7621b729, 0x434ee69c, 0xb03371d5, 0xd539d874,
        0x281fed31, 0x45fb0a51, 0x1f0ae1ac, 0x6f4d794b};
    std::vector<uint32_t> drawn;
    on_new_thread([&] {
        for (size_t i = 0; i < keystream.size(); ++i) drawn.push_back(libc::arc4random_uniform(UINT32_MAX) + 1);
    });
    EXPECT_EQ(drawn, keystream);
}

class ScriptedSeed : public ::testing::Test {
protected:
    void TearDown() override {
        answers.clear();
        answered = 0;
    }
};

// An interrupted call and short counts: the seed asks again for what is missing, and the
// key is whole and in place, the one of RFC 8439 section 2.3.2 (00 01 ... 1f). With the
// bound 2^32 - 1 each draw is its keystream word minus one.
TEST_F(ScriptedSeed, AsksAgainAfterAnInterruptionAndShortCounts) {
    answers = {{-1, EINTR}, {1, 0}, {-1, EINTR}, {7, 0}, {-1, EINTR}, {-1, EINTR}, {24, 0}};
    std::vector<uint32_t> drawn;
    on_new_thread([&] {
        for (int i = 0; i < 16; ++i) drawn.push_back(libc::arc4random_uniform(UINT32_MAX) + 1);
    });
    EXPECT_EQ(answered, answers.size());
    libc::chacha20_words input = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574, 0x03020100, 0x07060504,
                                  0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c};
    const libc::chacha20_words block = libc::chacha20_block(input);
    EXPECT_EQ(drawn, std::vector<uint32_t>(block.begin(), block.end()));
}

// A real failure ends the process, saying why; so does a call that gives nothing, which
// asking again could repeat for ever.
class SeedFailure : public ScriptedSeed, public ::testing::WithParamInterface<std::pair<answer, const char *>> {};

TEST_P(SeedFailure, EndsTheProcessWithItsReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto [failure, reason] = GetParam();
    const auto seed_after_an_interruption_and_a_short_count = [failure] {
        answers = {answer{-1, EINTR}, answer{5, 0}, failure};
        on_new_thread([] { libc::arc4random_uniform(5); });
    };
    EXPECT_DEATH(seed_after_an_interruption_and_a_short_count(),
                 std::string("^arc4random_uniform: cannot seed from getrandom: ") + reason + "\n$");
}

INSTANTIATE_TEST_SUITE_P(Answers, SeedFailure,
                         ::testing::Values(std::pair{answer{-1, EIO}, "Input/output error"},
                                           std::pair{answer{-1, ENOSYS}, "Function not implemented"},
                                           std::pair{answer{0, 0}, "no bytes"}),
                         [](const auto &test) {
                             const answer a = test.param.first;
                             return std::string(a.result == 0 ? "no_bytes" : a.error == EIO ? "EIO" : "ENOSYS");
                         });

TEST(Arc4randomUniform, SeedsOncePerThreadAndThreadsDrawApart) {
    const int before = getrandom_calls.load();
    std::vector<uint32_t> first(8), second(8);
    const auto draw_into = [](std::vector<uint32_t> &out) {
        return [&out] {
            for (uint32_t &value : out) value = libc::arc4random_uniform(UINT32_MAX);
            for (int i = 0; i < 100'000; ++i) libc::arc4random_uniform(1000);
        };
    };
    on_new_thread(draw_into(first));
    EXPECT_EQ(getrandom_calls.load() - before, 1);
    on_new_thread(draw_into(second));
    EXPECT_EQ(getrandom_calls.load() - before, 2);
    EXPECT_NE(first, second);
}

// The bounded draw over 8-bit words, for every bound and every word: each result is made
// by exactly floor(256 / bound) words and the other 256 mod bound words are drawn again,
// for as long as they come. The 32-bit draw is the same template.
TEST(UniformBelow, EveryResultIsMadeByEquallyManyWords) {
    for (unsigned bound = 0; bound < 256; ++bound) {
        std::vector<unsigned> made(bound);
        unsigned rejected = 0;
        for (unsigned word = 0; word < 256; ++word) {
            int calls = 0;
            // A rejected word comes three times in a row, then 0xff, which no bound rejects.
            const auto next = [&] { return static_cast<uint8_t>(calls++ < 3 ? word : 0xff); };
            const unsigned result = libc::uniform_below<uint8_t, uint16_t>(static_cast<uint8_t>(bound), next);
            if (bound < 2) {
                ASSERT_EQ(result, 0u);
                ASSERT_EQ(calls, 0);
                continue;
            }
            ASSERT_LT(result, bound);
            if (calls == 1) {
                ++made[result];
            } else {
                ASSERT_EQ(calls, 4) << "bound " << bound << ", word " << word;
                ASSERT_EQ(result, 0xffu * bound >> 8) << "bound " << bound << ", word " << word;
                ++rejected;
            }
        }
        if (bound < 2) continue;
        EXPECT_EQ(rejected, 256 % bound) << "bound " << bound;
        for (unsigned result = 0; result < bound; ++result)
            EXPECT_EQ(made[result], 256 / bound) << "bound " << bound << ", result " << result;
    }
}

// Pearson's chi-square over equal bins at the significance 0.001. The zero key makes the
// stream, and so the verdict, the same on every run.
struct ChiSquareCase {
    uint32_t bound;
    unsigned bins;            // bin of a value v: v * bins / bound, each bin equally likely
    double critical_value;    // 0.999 quantile of chi-square with bins - 1 degrees of freedom
};

class Distribution : public ZeroKey, public ::testing::WithParamInterface<ChiSquareCase> {};

TEST_P(Distribution, BinsAreEquallyFull) {
    const ChiSquareCase c = GetParam();
    constexpr unsigned draws = 1'000'000;
    std::vector<double> count(c.bins);
    on_new_thread([&] {
        for (unsigned i = 0; i < draws; ++i) {
            const uint32_t value = libc::arc4random_uniform(c.bound);
            ASSERT_LT(value, c.bound);
            ++count[static_cast<uint64_t>(value) * c.bins / c.bound];
        }
    });
    const double expected = static_cast<double>(draws) / c.bins;
    double chi_square = 0;
    for (double observed : count) chi_square += (observed - expected) * (observed - expected) / expected;
    EXPECT_LT(chi_square, c.critical_value);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, Distribution,
    ::testing::Values(
        // The pass draw: five outcomes.
        ChiSquareCase{5, 5, 18.467},
        // Three quarters of the word range: a plain remainder would make the lowest third
        // twice as likely as each other third.
        ChiSquareCase{0xC0000000u, 3, 13.816},
        // The block index draw, in eight bins.
        ChiSquareCase{8'388'607, 8, 24.322}),
    [](const auto &test) { return "bound_" + std::to_string(test.param.bound); });

}  // namespace
