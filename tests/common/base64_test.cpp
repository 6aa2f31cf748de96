/*
 * Checks the base64 encoder and decoder on fixed vectors, on binary bytes compared with the system
 * base64 tool, and on how decoding treats line breaks and malformed text.
 */
#include <gtest/gtest.h>

#include "common/base64.h"
#include "support/testutil.h"

namespace {

// Inputs of length 0 to 6 cover every remainder mod 3: one leftover byte gives two '=' pads, two
// give one, none give none; each pair is checked in both directions.
TEST(Base64, Rfc4648VectorsRoundTrip) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : cases) {
    EXPECT_EQ(common::base64Encode(plain), encoded);
    EXPECT_EQ(common::base64Decode(encoded).value(), plain);
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndRejectsGarbage) {
  EXPECT_EQ(common::base64Decode("Zm9v\r\nYmFy").value(), "foobar");
  EXPECT_FALSE(common::base64Decode("Zm9v!").has_value());
  // One character cannot make a whole byte, and text after the padding is refused.
  EXPECT_FALSE(common::base64Decode("Z").has_value());
  EXPECT_FALSE(common::base64Decode("Zg==Zg").has_value());
}

TEST(Base64, AgreesWithCoreutilsOnBinary) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
  // -w0 stops the tool wrapping its output, so it compares directly with one unbroken encoding.
  auto r = testutil::run("base64 -w0", bytes);
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(common::base64Encode(bytes), r.output);
}

}  // namespace
