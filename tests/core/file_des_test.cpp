/*
 * Checks file and stream DES encryption against openssl's DES-CBC, which uses the key bytes
 * derived from the key text as both key and IV. Besides byte-for-byte agreement in both
 * directions, the tests pin down several behaviours: padding on encryption and its lenient removal
 * on decryption, and failures that leave the destination untouched and no temporary file behind.
 * They also fix the rule for progress reports and correct output across the chunk size used for
 * large files. Depending on the case, a failure shows as a false return or as std::runtime_error.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>

#include "common/md5.h"
#include "core/file_des.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using quenby::kDesChunkSize;

// Hex of the 8 key bytes DesFileKey derives from the text: the first eight characters, zero-filled
// when shorter.
std::string keyHex(std::string_view keyText) {
  uint8_t key[8];
  quenby::DesFileKey(keyText, key);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : key) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// openssl's DES-CBC with the key bytes as key and as IV.
int opensslCbc(bool decrypt, const fs::path& in, const fs::path& out, std::string_view keyText) {
  const std::string k = keyHex(keyText);
  return testutil::run("openssl enc -des-cbc -provider legacy -provider default " + std::string(decrypt ? "-d " : "") +
                       "-K " + k + " -iv " + k + " -in " + testutil::shellQuote(in.string()) + " -out " +
                       testutil::shellQuote(out.string()))
      .exitCode;
}

// A fixed seed gives the same bytes on every run, so a size used as its own seed is repeatable.
std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

TEST(FileDes, KeyBytesFromKeyText) {
  EXPECT_EQ(keyHex("ABC"), "4142430000000000");
  EXPECT_EQ(keyHex("0123456789"), "3031323334353637");
}

TEST(FileDes, SmallFilesAgreeWithOpensslBothWays) {
  testutil::TempDir dir;
  for (std::string key : {"ABC", "k3Y!x9Qz", "0123456789"}) {
    for (size_t size = 0; size <= 17; ++size) {
      SCOPED_TRACE("key " + key + " size " + std::to_string(size));
      const std::string plain = randomBytes(size, unsigned(size));
      testutil::writeFile(dir / "plain", plain);
      ASSERT_TRUE(quenby::DesEncryptFile(dir / "plain", dir / "ours.enc", key));
      ASSERT_EQ(opensslCbc(false, dir / "plain", dir / "ref.enc", key), 0);
      const std::string ours = testutil::readFile(dir / "ours.enc");
      // Padding always adds bytes: 0 bytes become 8, 7 become 8, 8 become 16 and 17 become 24.
      EXPECT_EQ(ours.size(), size / 8 * 8 + 8);
      EXPECT_EQ(ours, testutil::readFile(dir / "ref.enc"));

      // Decrypting openssl's output, and letting openssl decrypt ours, checks each direction on
      // its own rather than only through our own round trip.
      ASSERT_TRUE(quenby::DesDecryptFile(dir / "ref.enc", dir / "ours.dec", key));
      EXPECT_EQ(testutil::readFile(dir / "ours.dec"), plain);
      ASSERT_EQ(opensslCbc(true, dir / "ours.enc", dir / "ref.dec", key), 0);
      EXPECT_EQ(testutil::readFile(dir / "ref.dec"), plain);
    }
  }
}

TEST(FileDes, StreamsRoundTripAndReadFromTheStart) {
  const std::string plain = randomBytes(1000, 5);
  std::stringstream src(plain), enc, dec;
  // The read position of 300 does not matter: all 1000 bytes are encrypted and padded to 1008.
  src.seekg(300);  // the whole stream counts, wherever it stands
  ASSERT_TRUE(quenby::DesEncryptStream(src, enc, "key"));
  EXPECT_EQ(enc.str().size(), 1008u);
  ASSERT_TRUE(quenby::DesDecryptStream(enc, dec, "key"));
  EXPECT_EQ(dec.str(), plain);

  std::stringstream tiny("1234567"), out;
  // Seven bytes are less than one DES block, so stream decryption throws rather than returning
  // false.
  EXPECT_THROW(quenby::DesDecryptStream(tiny, out, "key"), std::runtime_error);
}

TEST(FileDes, WrongKeyAndBadPaddingKeepEveryByte) {
  testutil::TempDir dir;
  const std::string plain = randomBytes(1000, 9);
  testutil::writeFile(dir / "plain", plain);
  ASSERT_TRUE(quenby::DesEncryptFile(dir / "plain", dir / "enc", "rightkey"));
  // A wrong key still reports success. The last block is kept whole unless it happens to end in
  // valid padding, so the output has between 1000 and 1008 bytes.
  ASSERT_TRUE(quenby::DesDecryptFile(dir / "enc", dir / "dec", "wrongkey"));
  const std::string wrong = testutil::readFile(dir / "dec");
  EXPECT_NE(wrong, plain);
  EXPECT_LE(wrong.size(), 1008u);
  EXPECT_GE(wrong.size(), 1000u);

  // A last block that does not end in valid padding is written whole.
  std::string unpadded = plain.substr(0, 992) + std::string(7, 'x') + '\x02';
  testutil::writeFile(dir / "unpadded", unpadded);
  const std::string k = keyHex("rightkey");
  // -nopad encrypts the 1000 bytes as 125 blocks and adds no padding block.
  ASSERT_EQ(testutil::run("openssl enc -des-cbc -provider legacy -provider default -nopad -K " + k + " -iv " + k +
                          " -in " + testutil::shellQuote((dir / "unpadded").string()) + " -out " +
                          testutil::shellQuote((dir / "nopad.enc").string()))
                .exitCode,
            0);
  ASSERT_TRUE(quenby::DesDecryptFile(dir / "nopad.enc", dir / "nopad.dec", "rightkey"));
  EXPECT_EQ(testutil::readFile(dir / "nopad.dec"), unpadded);
}

TEST(FileDes, FailuresRaiseOrReturnFalseWithoutTouchingTheDestination) {
  testutil::TempDir dir;
  testutil::writeFile(dir / "short", "1234567");
  testutil::writeFile(dir / "dest", "old");
  // Input shorter than one block gives false and leaves the existing destination as it was; an
  // empty input does the same.
  EXPECT_FALSE(quenby::DesDecryptFile(dir / "short", dir / "dest", "key"));
  EXPECT_EQ(testutil::readFile(dir / "dest"), "old");
  testutil::writeFile(dir / "empty", "");
  EXPECT_FALSE(quenby::DesDecryptFile(dir / "empty", dir / "dest", "key"));

  // A missing source, or a destination in a missing folder, throws instead, and no output file
  // appears.
  EXPECT_THROW(quenby::DesEncryptFile(dir / "missing", dir / "out", "key"), std::runtime_error);
  EXPECT_THROW(quenby::DesEncryptFile(dir / "short", dir / "no-folder" / "out", "key"), std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "out"));

  // Encrypting a file onto itself works: the output replaces it only when complete.
  testutil::writeFile(dir / "self", "same file");
  ASSERT_TRUE(quenby::DesEncryptFile(dir / "self", dir / "self", "key"));
  ASSERT_TRUE(quenby::DesDecryptFile(dir / "self", dir / "self", "key"));
  EXPECT_EQ(testutil::readFile(dir / "self"), "same file");
}

TEST(FileDes, WriteFailureReturnsFalse) {
  // Both sizes exceed the 64 KiB file-size limit set in the child, so the write must fail part
  // way.
  for (size_t size : {size_t(200000), size_t(10) << 20}) {
    SCOPED_TRACE("size " + std::to_string(size));
    testutil::TempDir dir;
    testutil::writeFile(dir / "plain", randomBytes(size, 3));
    // A child process with a small file-size limit: writes past it fail with EFBIG.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Going past RLIMIT_FSIZE raises SIGXFSZ, which would otherwise kill the child; ignoring it
      // turns the overflow into a failed write.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{65536, 65536};
      setrlimit(RLIMIT_FSIZE, &lim);
      bool ok = quenby::DesEncryptFile(dir / "plain", dir / "enc", "key");
      // _exit skips static destructors and atexit handlers, so the forked copy of the test runner
      // does not run gtest's teardown.
      _exit(ok ? 1 : (fs::exists(dir / "enc") ? 2 : 0));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: left a destination";
    // No temporary file stays behind either.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Only the plain file may remain in the folder.
    EXPECT_EQ(entries, 1);
  }
}

TEST(FileDes, BytesAfterTheLastWholeBlockAreIgnored) {
  testutil::TempDir dir;
  // A short input and one of 8 MiB less one byte, each given three stray bytes after its last
  // whole block.
  for (size_t size : {size_t(20), (size_t(8) << 20) - 1}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string plain = randomBytes(size, 11);
    testutil::writeFile(dir / "plain", plain);
    ASSERT_TRUE(quenby::DesEncryptFile(dir / "plain", dir / "enc", "tail"));
    // Three extra bytes leave a partial block at the end, which decryption must skip.
    testutil::writeFile(dir / "enc", testutil::readFile(dir / "enc") + "xyz");
    ASSERT_TRUE(quenby::DesDecryptFile(dir / "enc", dir / "dec", "tail"));
    // EXPECT_TRUE with == keeps a mismatch on multi-megabyte strings from being printed in full.
    EXPECT_TRUE(testutil::readFile(dir / "dec") == plain);
  }
}

struct ProgressCase {
  size_t size;
  bool decrypt;
  bool counting;  // reports before the end run 1, 2, 3, ...; otherwise every one is (100, 100)
  size_t expectedCount;
  int expectedMax;
};

TEST(FileDes, ProgressFollowsTheBlockCountRule) {
  testutil::TempDir dir;
  // With padding, 7 bytes make one block, so one report plus the final one gives 2; 16 bytes make
  // three blocks and so 4 reports.
  const ProgressCase cases[] = {
      // Fewer than 100 whole blocks: (100, 100) after every block, then once more at the end.
      {7, false, false, 2, 100},
      {16, false, false, 4, 100},
      // 1000 blocks: step 10, counter 1..100 at blocks 9, 19, ... 999, then (100, 100).
      {8000, false, true, 101, 100},
      // 199 blocks: step 1, the counter runs to 200 over 200 encrypted blocks.
      {1592, false, true, 201, 200},
      // Decryption of 1009 blocks counts the 1008 before the last: step 10, 100 reports + end
      // (block 1009 itself would have made a 101st).
      {8072, true, true, 101, 100},
      // Several slices: step 13107 does not divide a slice, so reports fall across their edges.
      {size_t(10) << 20, false, true, 101, 100},
      {(size_t(10) << 20) + 8, true, true, 101, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + (c.decrypt ? " decrypt" : " encrypt"));
    testutil::writeFile(dir / "in", randomBytes(c.size, 1));
    std::vector<std::pair<int, int>> seen;
    auto record = [&](int v, int m) { seen.emplace_back(v, m); };
    // record keeps every (value, max) pair the callback receives, in order.
    ASSERT_TRUE(c.decrypt ? quenby::DesDecryptFile(dir / "in", dir / "out", "k", record)
                          : quenby::DesEncryptFile(dir / "in", dir / "out", "k", record));
    ASSERT_EQ(seen.size(), c.expectedCount);
    EXPECT_EQ(seen.back(), std::make_pair(100, 100));
    int max = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
      auto [v, m] = seen[i];
      max = std::max(max, v);
      EXPECT_EQ(m, 100);
      // Every report but the last is checked: with counting, report i carries i + 1; otherwise it
      // is 100.
      if (i + 1 < seen.size()) {
        ASSERT_EQ(v, c.counting ? int(i + 1) : 100) << "report " << i;
      }
    }
    // A maximum of 200 in the 199-block case shows the counter is not capped at 100 before the
    // end.
    EXPECT_EQ(max, c.expectedMax);
  }
}

// Sparse files around the chunk size, with data at both ends and across the chunk edge.
TEST(FileDes, ChunkEdgeAgreesWithOpenssl) {
  testutil::TempDir dir;
  // Files of exactly the chunk size, and 1 and 13 bytes past it, so the last chunk is empty or
  // nearly so.
  for (uint64_t size : {kDesChunkSize, kDesChunkSize + 1, kDesChunkSize + 13}) {
    SCOPED_TRACE("size " + std::to_string(size));
    {
      std::ofstream f(dir / "plain", std::ios::binary | std::ios::trunc);
      const std::string head = randomBytes(4096, 1), edge = randomBytes(64, 2), tail = randomBytes(5, 3);
      f.write(head.data(), std::streamsize(head.size()));
      // The 64 bytes start 12 before the chunk edge and straddle it; min cuts them at the file's
      // end, so at exactly the chunk size only 12 are written.
      f.seekp(std::streamoff(kDesChunkSize - 12));
      f.write(edge.data(), std::streamsize(std::min<uint64_t>(edge.size(), size - (kDesChunkSize - 12))));
      // The 5-byte tail ends exactly at size, which fixes the file's length.
      f.seekp(std::streamoff(size - tail.size()));
      f.write(tail.data(), std::streamsize(tail.size()));
    }
    ASSERT_EQ(fs::file_size(dir / "plain"), size);
    int last = -1;
    ASSERT_TRUE(quenby::DesEncryptFile(dir / "plain", dir / "ours.enc", "Edge1234", [&](int v, int) { last = v; }));
    EXPECT_EQ(last, 100);
    ASSERT_EQ(opensslCbc(false, dir / "plain", dir / "ref.enc", "Edge1234"), 0);
    // Comparing MD5 digests keeps a mismatch in files this large to two short strings in the
    // message.
    EXPECT_EQ(common::GetFileHashMD5(dir / "ours.enc"), common::GetFileHashMD5(dir / "ref.enc"));
    ASSERT_TRUE(quenby::DesDecryptFile(dir / "ref.enc", dir / "ours.dec", "Edge1234"));
    EXPECT_EQ(common::GetFileHashMD5(dir / "ours.dec"), common::GetFileHashMD5(dir / "plain"));
    // Removing the reference output and our decryption keeps one size's files from being compared
    // in the next round.
    fs::remove(dir / "ref.enc");
    fs::remove(dir / "ours.dec");
  }
}

}  // namespace
