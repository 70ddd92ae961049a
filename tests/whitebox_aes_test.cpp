#include "sweat house/whitebox_aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Block = std::array<uint8_t, 16>;

Block from_hex(const char *hex) {
    Block block{};
    for (size_t k = 0; k < block.size(); ++k)
        block[k] = static_cast<uint8_t>(std::stoi(std::string(hex + 2 * k, 2), nullptr, 16));
    return block;
}

Block decrypt(const Block &cipher) {
    Block plain{};
    whitebox_aes_decryptor(cipher.data(), plain.data());
    return plain;
}

// The key schedule of the FIPS-197 Appendix C.1 key, w[0] (the key) to w[10], as that
// appendix lists it: the key that the decryptor's tables hold.
const std::array<const char *, 11> kRoundKeys = {
    "000102030405060708090a0b0c0d0e0f", "d6aa74fdd2af72fadaa678f1d6ab76fe", "b692cf0b643dbdf1be9bc5006830b3fe",
    "b6ff744ed2c2c9bf6c590cbf0469bf41", "47f7f7bc95353e03f96c32bcfd058dfd", "3caaa3e8a99f9deb50f3af57adf622aa",
    "5e390f7df7a69296a7553dc10aa31f6b", "14f9701ae35fe28c440adf4d4ea9c026", "47438735a41c65b9e016baf4aebf7ad2",
    "549932d1f08557681093ed9cbe2c974e", "13111d7fe3944a17f307a78b4d2b30c5"};

// InvMixColumns(w[1]) to InvMixColumns(w[9]), the round keys of the equivalent inverse
// cipher in that appendix.
const std::array<const char *, 9> kInverseMixedRoundKeys = {
    "8c56dff0825dd3f9805ad3fc8659d7fd", "a0db02992286d160a2dc029c2485d561", "c7c6e391e54032f1479c306d6319e50c",
    "a8a2f5044de2c7f50a7ef79869671294", "2ec410276326d7d26958204a003f32de", "72e3098d11c5de5f789dfe1578a2cccb",
    "8d82fc749c47222be4dadc3e9c7810f5", "1362a4638f2586486bff5a76f7874a83", "13aa29be9c8faff6f770f58000f7bf03"};

const Block kKey = from_hex(kRoundKeys[0]);

std::vector<uint8_t> random_bytes(size_t count, uint64_t seed) {
    std::mt19937_64 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(count);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(byte(generator));
    return bytes;
}

// AES-128-ECB encryption of whole blocks by OpenSSL's libcrypto: an implementation that
// shares nothing with the decryptor.
std::vector<uint8_t> openssl_encrypt(const std::vector<uint8_t> &plain) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                             EVP_CIPHER_CTX_free);
    std::vector<uint8_t> cipher(plain.size() + 16);
    int written = 0;
    int final_written = 0;
    const int length = static_cast<int>(plain.size());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, kKey.data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher.data(), &written, plain.data(), length) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher.data() + written, &final_written) != 1)
        ADD_FAILURE() << "libcrypto could not encrypt";
    cipher.resize(static_cast<size_t>(written + final_written));
    return cipher;
}

TEST(WhiteboxAes, DecryptsTheFips197AppendixC1Vector) {
    EXPECT_EQ(decrypt(from_hex("69c4e0d86a7b0430d8cdb78070b4c55a")),
              from_hex("00112233445566778899aabbccddeeff"));
}

TEST(WhiteboxAes, GivesBackWhatOpenSslEncrypted) {
    constexpr size_t kBlocks = 10'000;
    std::vector<uint8_t> plain = random_bytes(16 * kBlocks, 20261231);
    // The extremes of the byte range as well as random blocks.
    std::fill_n(plain.begin(), 16, uint8_t{0x00});
    std::fill_n(plain.begin() + 16, 16, uint8_t{0xff});
    const std::vector<uint8_t> cipher = openssl_encrypt(plain);
    ASSERT_EQ(cipher.size(), plain.size());
    size_t wrong = 0;
    for (size_t at = 0; at < plain.size(); at += 16) {
        Block decrypted{};
        whitebox_aes_decryptor(cipher.data() + at, decrypted.data());
        if (!std::equal(decrypted.begin(), decrypted.end(), plain.begin() + static_cast<std::ptrdiff_t>(at)) &&
            wrong++ == 0)
            ADD_FAILURE() << "block " << at / 16 << " does not decrypt to its plaintext";
    }
    EXPECT_EQ(wrong, 0u);
}

// `out` at every offset from `in` that overlaps it, equals it, touches it or lies apart,
// inside one arena: only the 16 bytes at `out` may change, and they must hold the block
// that separate buffers give.
class WhiteboxAesPlacement : public testing::TestWithParam<int> {};

TEST_P(WhiteboxAesPlacement, OnlyOutChangesAndHoldsTheSeparateBuffersBlock) {
    constexpr std::ptrdiff_t kIn = 40;
    const std::ptrdiff_t out_at = kIn + GetParam();
    const std::vector<uint8_t> before = random_bytes(96, static_cast<uint64_t>(GetParam() + 100));
    Block cipher{};
    std::copy_n(before.begin() + kIn, 16, cipher.begin());
    const Block plain = decrypt(cipher);

    std::vector<uint8_t> arena = before;
    whitebox_aes_decryptor(arena.data() + kIn, arena.data() + out_at);

    std::vector<uint8_t> expected = before;
    std::copy(plain.begin(), plain.end(), expected.begin() + out_at);
    EXPECT_EQ(arena, expected);
}

INSTANTIATE_TEST_SUITE_P(OutOffsetFromIn, WhiteboxAesPlacement, testing::Range(-24, 25),
                         [](const testing::TestParamInfo<int> &offset) {
                             const std::string sign = offset.param < 0 ? "minus_" : "plus_";
                             return sign + std::to_string(std::abs(offset.param));
                         });

TEST(WhiteboxAes, ThreadsDecryptingTheSameBlocksAtOnceAllAgree) {
    constexpr size_t kBlocks = 256;
    constexpr int kThreads = 8;
    constexpr int kRepeats = 8;
    const std::vector<uint8_t> cipher = random_bytes(16 * kBlocks, 99);
    std::vector<uint8_t> expected(cipher.size());
    for (size_t at = 0; at < cipher.size(); at += 16)
        whitebox_aes_decryptor(cipher.data() + at, expected.data() + at);

    std::vector<std::vector<uint8_t>> results(kThreads, std::vector<uint8_t>(cipher.size()));
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back([&cipher, &result, &start] {
            start.arrive_and_wait();
            for (int repeat = 0; repeat < kRepeats; ++repeat)
                for (size_t at = 0; at < cipher.size(); at += 16)
                    whitebox_aes_decryptor(cipher.data() + at, result.data() + at);
        });
    for (auto &thread : threads) thread.join();
    for (const auto &result : results) EXPECT_EQ(result, expected);
}

TEST(WhiteboxAes, ObjectCodeHoldsNoKeyNorRoundKey) {
    std::ifstream file(WHITEBOX_AES_OBJECT, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << WHITEBOX_AES_OBJECT;
    const std::vector<uint8_t> object((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The search must see the object's contents: its symbol table names the decryptor.
    const std::string symbol = "whitebox_aes_decryptor";
    ASSERT_NE(std::search(object.begin(), object.end(), symbol.begin(), symbol.end()), object.end());
    const auto expect_absent = [&object](const char *round_key) {
        const Block bytes = from_hex(round_key);
        EXPECT_EQ(std::search(object.begin(), object.end(), bytes.begin(), bytes.end()), object.end())
            << round_key << " is in " << WHITEBOX_AES_OBJECT;
    };
    for (const char *round_key : kRoundKeys) expect_absent(round_key);
    for (const char *round_key : kInverseMixedRoundKeys) expect_absent(round_key);
}

}  // namespace
