#pragma once
// The parts of arc4random_uniform, shared with its tests only: the ChaCha20 block function
// and the unbiased bounded draw over any source of uniform words.
#include <array>
#include <cstdint>

namespace libc {

// One ChaCha20 block (RFC 8439): 20 rounds over `input` (constants, key, counter, nonce),
// plus `input`.
using chacha20_words = std::array<uint32_t, 16>;
chacha20_words chacha20_block(const chacha20_words &input);

// A uniform value below `bound` from a source of uniform words (0 when bound < 2).
// Multiply and keep the high half; the low half tells the few words that would over-weight
// some results, and those are drawn again. Exactly `Word`-range mod bound words are
// rejected, so every result is made by the same number of words. The remainder, which
// costs a division, is only needed in the rare case that the low half falls below the
// bound.
template <typename Word, typename Wide, typename Next>
Word uniform_below(Word bound, Next &&next_word) {
    static_assert(sizeof(Wide) == 2 * sizeof(Word));
    if (bound < 2) return 0;
    Wide product = static_cast<Wide>(next_word()) * bound;
    if (static_cast<Word>(product) < bound) {
        // The count of words over the largest multiple of bound: (2^bits - bound) mod bound.
        const Word rejected = static_cast<Word>(static_cast<Word>(-bound) % bound);
        while (static_cast<Word>(product) < rejected) product = static_cast<Wide>(next_word()) * bound;
    }
    return static_cast<Word>(product >> (8 * sizeof(Word)));
}

}  // namespace libc
