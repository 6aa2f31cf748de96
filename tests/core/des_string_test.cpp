/*
 * Checks string DES encryption against openssl's DES-ECB with PKCS#5 padding. It covers which key
 * bytes count, the refusal of text that ends in a zero byte, and the raw block function on a known
 * key and block. Results are compared as upper-case hexadecimal built by hexOf.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/des_core.h"
#include "core/des_string.h"
#include "support/testutil.h"

namespace {

std::string hexOf(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// DES-ECB with PKCS#5 padding by openssl, upper-case hexadecimal.
std::string opensslEcbHex(std::string_view text, std::string_view keyText) {
  // This follows the key rule under test: at most the first eight characters, then zero bytes up
  // to eight, so "12345" becomes hex 3132333435000000.
  std::string key(keyText.substr(0, std::min<size_t>(8, keyText.size())));
  key.resize(8, '\0');
  // DES-ECB comes from openssl's legacy provider; naming the default provider as well keeps the
  // ordinary algorithms available.
  auto r = testutil::run("openssl enc -des-ecb -provider legacy -provider default -nosalt -K " + hexOf(key), text);
  EXPECT_EQ(r.exitCode, 0);
  return hexOf(r.output);
}

const std::string kKeyString = "{5*8!2@6&0#4^9)mqtrvu%8!2@6&znhxbwcpl}";

TEST(StringDes, AgreesWithOpensslEcb) {
  std::mt19937 rng(46);
  const std::string keys[] = {kKeyString, "12345", "ABCDEFGH", "", "k\x01\xff"};
  for (const auto& key : keys) {
    for (size_t len : {0, 1, 7, 8, 9, 15, 16, 17, 57, 200}) {
      std::string text(len, 'x');
      // Only bytes 1 to 255 are drawn, because a final zero byte makes the encryption throw, as
      // TextEndingInZeroIsRefused checks.
      for (auto& c : text) c = char(1 + rng() % 255);  // any byte but a final zero
      EXPECT_EQ(quenby::DesEncryptStringHex(text, key), opensslEcbHex(text, key))
          << "key " << hexOf(key) << " length " << len;
    }
  }
}

TEST(StringDes, LengthsAndKeyRules) {
  // Eight bytes of text still gain a whole padding block: 16 bytes of ciphertext, 32 hex digits.
  EXPECT_EQ(quenby::DesEncryptStringHex("ABCDEFGH", kKeyString).size(), 32u);
  // Empty text: one block of eight 0x08 bytes.
  EXPECT_EQ(quenby::DesEncryptStringHex("", "key"), opensslEcbHex(std::string(8, '\x08'), "key").substr(0, 16));
  // Only the first eight key characters count; a short key is zero-filled.
  EXPECT_EQ(quenby::DesEncryptStringHex("abc", kKeyString),
            quenby::DesEncryptStringHex("abc", kKeyString.substr(0, 8)));
  EXPECT_EQ(quenby::DesEncryptStringHex("abc", "12345"),
            quenby::DesEncryptStringHex("abc", std::string("12345\0\0\0", 8)));
  // Three bytes pad to one 8-byte block; this form returns raw bytes rather than hex.
  EXPECT_EQ(quenby::DesEncryptString("abc", "k").size(), 8u);
}

TEST(StringDes, TextEndingInZeroIsRefused) {
  try {
    quenby::DesEncryptStringHex(std::string("abc\0", 4), "key");
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error: the last char is NULL char.");
  }
  // A zero inside the text is fine.
  EXPECT_NO_THROW(quenby::DesEncryptStringHex(std::string("a\0c", 3), "key"));
}

TEST(StringDes, BlockFunctionKnownAnswerAndInverse) {
  // The worked example of the DES standard's literature.
  const uint8_t key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  uint8_t block[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  quenby::DesMakeSubkeys(key);
  // The first argument selects the direction: 0 encrypts with the subkeys made above, and 1 turns
  // the result back into the input block.
  quenby::DesCryptBlock(0, block);
  EXPECT_EQ(hexOf(std::string_view(reinterpret_cast<char*>(block), 8)), "85E813540F0AB405");
  quenby::DesCryptBlock(1, block);
  EXPECT_EQ(hexOf(std::string_view(reinterpret_cast<char*>(block), 8)), "0123456789ABCDEF");
}

}  // namespace
