/*
 * Checks the MD5 routines against the RFC 1321 test vectors and against the openssl command-line
 * tool run on the same bytes. Each form is compared with a reference digest: the one-shot hash,
 * the init/update/final context fed in uneven pieces, the upper-case UTF-8 form, the
 * sixteen-character form and the file hash. The file hash must give an empty string for a missing
 * path or a folder, while Md5OfFile throws for a missing file.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/md5.h"
#include "common/text.h"
#include "support/testutil.h"

namespace {

// The -r output begins with the 32 hex digits of the digest, so keeping only those drops the name
// that follows them.
std::string opensslMd5(std::string_view bytes) {
  auto r = testutil::run("openssl dgst -md5 -r", bytes);
  EXPECT_EQ(r.exitCode, 0);
  return r.output.substr(0, 32);
}

TEST(Md5, Rfc1321Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Each text is hashed as 8-bit bytes and compared in lower-case hex; streaming the text into the
  // failure message names the case that failed.
  for (auto [text, hex] : cases) EXPECT_EQ(common::Md5DigestToHex(common::Md5OfAnsiString(text)), hex) << text;
}

TEST(Md5, RandomLengthsAgreeWithOpensslAndPiecewiseUpdates) {
  std::mt19937 rng(1321);
  // These lengths sit on the padding edges: 55 bytes leave room for the 8-byte length in one
  // 64-byte block, while 56 and 57 force a second block.
  std::vector<size_t> lengths = {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100000};
  for (int i = 0; i < 20; ++i) lengths.push_back(rng() % 300);
  for (size_t len : lengths) {
    std::string bytes(len, '\0');
    for (auto& c : bytes) c = char(rng());
    const std::string whole = common::Md5DigestToHex(common::Md5OfAnsiString(bytes));
    EXPECT_EQ(whole, opensslMd5(bytes)) << "length " << len;

    // Feeding the same bytes in uneven pieces must not change the digest.
    common::Md5Context ctx;
    common::Md5Init(ctx);
    for (size_t at = 0; at < len;) {
      // Pieces run from 0 to 129 bytes, so empty updates and pieces that cross 64-byte block edges
      // both occur; min keeps the last piece inside the remaining bytes.
      size_t piece = std::min<size_t>(len - at, rng() % 130);
      common::Md5Update(ctx, bytes.data() + at, piece);
      at += piece;
    }
    EXPECT_EQ(common::Md5DigestToHex(common::Md5Final(ctx)), whole) << "length " << len;
  }
}

TEST(Md5, Utf8FamilyIsUpperCaseAndMiddleSixteen) {
  EXPECT_EQ(common::Md5HexUtf8(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(common::Md5Hex16(""), "8F00B204E9800998");

  // Chinese text: the 8-bit family hashes the CP936 bytes, the UTF-8 family the UTF-8 bytes.
  const std::string text = "政府采购abc";
  const std::string ansi = common::utf8ToAnsi(text);
  ASSERT_NE(ansi, text);
  std::string upper = opensslMd5(text);
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(common::Md5HexUtf8(text), upper);
  // The sixteen-character form is characters 8 through 23 of the 32-digit upper-case hex.
  EXPECT_EQ(common::Md5Hex16(text), upper.substr(8, 16));
  EXPECT_EQ(common::Md5DigestToHex(common::Md5OfAnsiString(ansi)), opensslMd5(ansi));
}

TEST(Md5, FilesAgreeWithOpensslAndUnreadableGiveEmpty) {
  testutil::TempDir dir;
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  std::mt19937 rng(7);
  for (auto& c : bytes) c = char(rng());
  testutil::writeFile(dir / "f.bin", bytes);
  EXPECT_EQ(common::GetFileHashMD5(dir / "f.bin"), opensslMd5(bytes));
  testutil::writeFile(dir / "empty", "");
  EXPECT_EQ(common::GetFileHashMD5(dir / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(common::GetFileHashMD5(dir / "missing"), "");
  EXPECT_EQ(common::GetFileHashMD5(dir.path()), "");  // a folder
  EXPECT_THROW(common::Md5OfFile(dir / "missing"), std::runtime_error);
}

}  // namespace
