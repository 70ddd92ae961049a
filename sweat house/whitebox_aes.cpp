#include "sweat house/whitebox_aes.h"

#include <array>
#include <cstddef>

// AES-128 decryption in the table form of the equivalent inverse cipher (FIPS-197 5.3.5):
//
//   state = in ^ w[10]
//   nine times, for r = 9 down to 1: InvSubBytes, InvShiftRows, InvMixColumns, ^ InvMixColumns(w[r])
//   InvSubBytes, InvShiftRows, ^ w[0]
//
// Each AddRoundKey is folded into the tables of the round that follows it, in front of
// their InvSubBytes, and each full-round table also multiplies by its entry of the
// InvMixColumns matrix; so a full round is, for every state byte, the XOR of four lookups
// whose inputs InvShiftRows selects. The final round's tables also add w[0], after the
// InvShiftRows that places their outputs. Every table is computed while the program is
// built, in immediate (consteval) functions: the key and its schedule live only in those
// evaluations and never reach the object file, which holds nothing but the 592 maps.

namespace {

using Block = std::array<uint8_t, 16>;
using Map = std::array<uint8_t, 256>;

consteval uint8_t times_x(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) != 0 ? 0x1b : 0x00));
}

consteval uint8_t gf_multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (; b != 0; b = static_cast<uint8_t>(b >> 1), a = times_x(a))
        if ((b & 1) != 0) product ^= a;
    return product;
}

consteval uint8_t rotate_left(uint8_t a, int n) {
    return static_cast<uint8_t>((a << n) | (a >> (8 - n)));
}

consteval Map sbox() {
    // The S-box is an affine map of the multiplicative inverse. p steps through the field
    // by multiplying by the generator 3 and q by dividing by it, so q is always 1 / p.
    Map s{};
    s[0] = 0x63;
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ times_x(p));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if ((q & 0x80) != 0) q ^= 0x09;
        s[p] = static_cast<uint8_t>(q ^ rotate_left(q, 1) ^ rotate_left(q, 2) ^ rotate_left(q, 3) ^
                                    rotate_left(q, 4) ^ 0x63);
    } while (p != 1);
    return s;
}

consteval Map inverse_sbox() {
    const Map s = sbox();
    Map inverse{};
    for (size_t x = 0; x < 256; ++x) inverse[s[x]] = static_cast<uint8_t>(x);
    return inverse;
}

// The entry in row `row`, column `k` of the InvMixColumns matrix, whose rows are the
// rotations of its first.
consteval uint8_t inverse_mix_coefficient(size_t row, size_t k) {
    constexpr std::array<uint8_t, 4> first_row = {0x0e, 0x0b, 0x0d, 0x09};
    return first_row[(k - row) % 4];
}

consteval Block inverse_mix_columns(Block block) {
    Block mixed{};
    for (size_t column = 0; column < 4; ++column)
        for (size_t row = 0; row < 4; ++row)
            for (size_t k = 0; k < 4; ++k)
                mixed[4 * column + row] ^= gf_multiply(inverse_mix_coefficient(row, k), block[4 * column + k]);
    return mixed;
}

// The AES-128 key schedule w[0..10], one 16-byte round key each, under the FIPS-197
// Appendix C.1 key, so that the published vector checks the tables.
consteval std::array<Block, 11> key_schedule() {
    const Map s = sbox();
    std::array<uint8_t, 176> w = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                  0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    uint8_t round_constant = 1;
    for (size_t at = 16; at < w.size(); at += 4) {
        std::array<uint8_t, 4> t = {w[at - 4], w[at - 3], w[at - 2], w[at - 1]};
        if (at % 16 == 0) {
            t = {static_cast<uint8_t>(s[t[1]] ^ round_constant), s[t[2]], s[t[3]], s[t[0]]};
            round_constant = times_x(round_constant);
        }
        for (size_t k = 0; k < 4; ++k) w[at + k] = static_cast<uint8_t>(w[at - 16 + k] ^ t[k]);
    }
    std::array<Block, 11> keys{};
    for (size_t round = 0; round < keys.size(); ++round)
        for (size_t k = 0; k < 16; ++k) keys[round][k] = w[16 * round + k];
    return keys;
}

static_assert(key_schedule()[10] == Block{0x13, 0x11, 0x1d, 0x7f, 0xe3, 0x94, 0x4a, 0x17,
                                          0xf3, 0x07, 0xa7, 0x8b, 0x4d, 0x2b, 0x30, 0xc5},
              "last round key of FIPS-197 Appendix C.1");

// Round digits 0, 2, ..., 9 name the full rounds 0 to 8 in order, a the final round 9.
consteval size_t round_number(int round_digit) {
    return round_digit == 0 ? 0 : static_cast<size_t>(round_digit) - 1;
}

// The round key folded in front of the InvSubBytes of round `round` (0 to 9): the
// equivalent inverse cipher's, InvMixColumns(w[r]), except the first.
consteval Block key_before(size_t round) {
    const std::array<Block, 11> w = key_schedule();
    return round == 0 ? w[10] : inverse_mix_columns(w[10 - round]);
}

// The position in the round's input that input `input` of state byte `state_byte` reads:
// InvShiftRows brings row i of column c - i to column c.
consteval size_t input_position(size_t state_byte, size_t input) {
    return (4 * (state_byte / 4) + 13 * input) % 16;
}

// Where the final round's InvShiftRows places state byte `state_byte` in the block.
consteval size_t output_position(size_t state_byte) {
    return (5 * state_byte) % 16;
}

// The map of lookup function r<round_digit><state_byte><input>.
consteval Map lookup_map(int round_digit, size_t state_byte, size_t input) {
    const Map inverse = inverse_sbox();
    const size_t round = round_number(round_digit);
    const Block key = key_before(round);
    Map map{};
    if (round < 9) {
        const uint8_t coefficient = inverse_mix_coefficient(state_byte % 4, input);
        const uint8_t byte_key = key[input_position(state_byte, input)];
        for (size_t x = 0; x < 256; ++x) map[x] = gf_multiply(coefficient, inverse[x ^ byte_key]);
    } else {
        const uint8_t last_key = key_schedule()[0][output_position(state_byte)];
        for (size_t x = 0; x < 256; ++x)
            map[x] = static_cast<uint8_t>(inverse[x ^ key[state_byte]] ^ last_key);
    }
    return map;
}

}  // namespace

// The 592 keyed lookup functions, named r<round digit><state byte><input index> in
// hexadecimal. noipa keeps every one a real, opaque function that is called directly: the
// compiler may neither inline, clone or merge them nor, taking each call to have effects,
// reorder the calls or move the reads of `in` and the writes of `out` across them. So the
// built decryptor makes its lookups, reads and writes in exactly the order written below.
// Merging is a real risk: under this key only 424 of the 592 maps differ (key bytes recur
// across the round keys), and identical code folding would then call one function for
// several or, for the maps, keep one copy for several; `used` keeps every map its own.
#define WHITEBOX_LOOKUP(R, j, i)                                                    \
    [[gnu::noipa]] static uint8_t r##R##j##i(uint8_t x) {                           \
        [[gnu::used]] static constexpr Map map = lookup_map(0x##R, 0x##j, i);       \
        return map[x];                                                              \
    }

// F(args..., j) for the sixteen state bytes j in order, as hexadecimal digits.
#define WHITEBOX_EACH_STATE_BYTE(F, ...)                                            \
    F(__VA_ARGS__, 0) F(__VA_ARGS__, 1) F(__VA_ARGS__, 2) F(__VA_ARGS__, 3)         \
    F(__VA_ARGS__, 4) F(__VA_ARGS__, 5) F(__VA_ARGS__, 6) F(__VA_ARGS__, 7)         \
    F(__VA_ARGS__, 8) F(__VA_ARGS__, 9) F(__VA_ARGS__, a) F(__VA_ARGS__, b)         \
    F(__VA_ARGS__, c) F(__VA_ARGS__, d) F(__VA_ARGS__, e) F(__VA_ARGS__, f)

#define WHITEBOX_FULL_ROUND_LOOKUPS(R, j) \
    WHITEBOX_LOOKUP(R, j, 0) WHITEBOX_LOOKUP(R, j, 1) WHITEBOX_LOOKUP(R, j, 2) WHITEBOX_LOOKUP(R, j, 3)
#define WHITEBOX_FINAL_ROUND_LOOKUP(R, j) WHITEBOX_LOOKUP(R, j, 0)

WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 0)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 2)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 3)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 4)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 5)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 6)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 7)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 8)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_LOOKUPS, 9)
WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FINAL_ROUND_LOOKUP, a)

// Input i of state byte j of a round whose input is `from`.
#define WHITEBOX_INPUT(from, j, i) from[input_position(0x##j, i)]

// The same for round 0, whose input is the block at `from`: the first state byte of each
// column reads the column's four bytes there, each once and in order, and keeps them in
// `block` for the other three, so that every byte of the block is read exactly once.
#define WHITEBOX_READ_INPUT(from, j, i) (block[input_position(0x##j, i)] = from[input_position(0x##j, i)])

// State byte j of round R, the XOR of its four lookups, as the local byte_j.
#define WHITEBOX_STATE_BYTE(R, INPUT, from, j)          \
    uint8_t byte_##j = r##R##j##0(INPUT(from, j, 0));   \
    byte_##j ^= r##R##j##1(INPUT(from, j, 1));          \
    byte_##j ^= r##R##j##2(INPUT(from, j, 2));          \
    byte_##j ^= r##R##j##3(INPUT(from, j, 3));

#define WHITEBOX_FULL_ROUND_BYTE(R, INPUT, from, to, j) \
    {                                                   \
        WHITEBOX_STATE_BYTE(R, INPUT, from, j)          \
        to[0x##j] = byte_##j;                           \
    }

#define WHITEBOX_FIRST_ROUND_COLUMN(j0, j1, j2, j3)                     \
    WHITEBOX_FULL_ROUND_BYTE(0, WHITEBOX_READ_INPUT, in, ping, j0)      \
    WHITEBOX_FULL_ROUND_BYTE(0, WHITEBOX_INPUT, block, ping, j1)        \
    WHITEBOX_FULL_ROUND_BYTE(0, WHITEBOX_INPUT, block, ping, j2)        \
    WHITEBOX_FULL_ROUND_BYTE(0, WHITEBOX_INPUT, block, ping, j3)

// State byte j of round 9 and at once its final-round lookup, whose result InvShiftRows
// places at output_position(j).
#define WHITEBOX_LAST_ROUNDS_BYTE(from, j)                      \
    {                                                           \
        WHITEBOX_STATE_BYTE(9, WHITEBOX_INPUT, from, j)         \
        out[output_position(0x##j)] = ra##j##0(byte_##j);       \
    }

void whitebox_aes_decryptor(const uint8_t *in, uint8_t *out) {
    uint8_t block[16];
    uint8_t ping[16];
    uint8_t pong[16];
    WHITEBOX_FIRST_ROUND_COLUMN(0, 1, 2, 3)
    WHITEBOX_FIRST_ROUND_COLUMN(4, 5, 6, 7)
    WHITEBOX_FIRST_ROUND_COLUMN(8, 9, a, b)
    WHITEBOX_FIRST_ROUND_COLUMN(c, d, e, f)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 2, WHITEBOX_INPUT, ping, pong)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 3, WHITEBOX_INPUT, pong, ping)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 4, WHITEBOX_INPUT, ping, pong)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 5, WHITEBOX_INPUT, pong, ping)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 6, WHITEBOX_INPUT, ping, pong)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 7, WHITEBOX_INPUT, pong, ping)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_FULL_ROUND_BYTE, 8, WHITEBOX_INPUT, ping, pong)
    WHITEBOX_EACH_STATE_BYTE(WHITEBOX_LAST_ROUNDS_BYTE, pong)
    // Nobody reads the block: the decryption is processor load. The barrier tells the
    // compiler that the 16 bytes at `out` are used, so that no caller, inlining or
    // link-time optimisation can drop the writes or the work behind them.
    asm volatile("" : : "r"(out) : "memory");
}
