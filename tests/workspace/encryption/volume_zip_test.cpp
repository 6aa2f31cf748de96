// Volume sets against Info-ZIP: `zip -s 0` merges ours, we read what `zip -s` splits.
#include "workspace/encryption/volume_zip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "support/testutil.h"
#include "support/zip_bomb.h"
#include "workspace/encryption/volume_folders.h"

namespace fs = std::filesystem;
using namespace quenby;
using ::testing::HasSubstr;
using testutil::readFile;
using testutil::run;
using testutil::shellQuote;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// One block is 65536 bytes; every part but the last of a split set must be exactly this size.
constexpr std::uint64_t kBlock = 64 * 1024;

// A fixed seed gives the same bytes on every run, and random bytes do not compress, so zipped
// sizes stay close to raw sizes.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Maps each regular file's name to its contents, one level only, so subfolders stay out of the
// comparison as they stay out of the archive.
std::map<std::string, std::string> files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path());
  return out;
}

// Lists every entry, folders included, sorted because directory_iterator gives no fixed order.
std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool zipVolumes(const fs::path& archive, const fs::path& folder, std::uint64_t block = kBlock,
                std::vector<int>* progress = nullptr, std::string* error = nullptr) {
  // false selects zipping; the progress callback stays empty unless a vector is given to collect
  // each percentage.
  return ZipFolderInVolumes(false, block, archive.string(),
                            progress ? TVolumeTotalPercentDone([progress](int p) { progress->push_back(p); })
                                     : TVolumeTotalPercentDone{},
                            folder.string(), error);
}

bool unzipVolumes(const fs::path& archive, const fs::path& folder, std::string* error = nullptr) {
  // true selects unzipping, with 0 as the block size and no progress callback.
  return ZipFolderInVolumes(true, 0, archive.string(), {}, folder.string(), error);
}

// 2.5 blocks of data that does not compress, in three documents and a subfolder that stays out.
void makeDocuments(const fs::path& docs) {
  // 65536 + 65536 + 32168 is 163240 bytes of incompressible data; with headers and directory the
  // set ends in a third, shorter part, giving bid.zip, z01 and z02.
  writeFile(docs / "a.pdf", noise(kBlock, 1));
  writeFile(docs / "b.pdf", noise(kBlock, 2));
  writeFile(docs / "c.pdf", noise(kBlock / 2 - 600, 3));
  writeFile(docs / "sub" / "not-in-the-set.pdf", noise(1000, 4));
}

}  // namespace

TEST(VolumeZip, SmallFolderIsOnePlainArchive) {
  TempDir t;
  writeFile(t / "docs" / "one.pdf", noise(1000, 5));
  // 200000 bytes exceeds 65536, but the repeated character compresses far below a block, so the
  // split is judged on the compressed output, not the input.
  writeFile(t / "docs" / "two.txt", std::string(200000, 'x'));  // above a block, compresses below one
  fs::create_directories(t / "pkg");
  ASSERT_TRUE(zipVolumes(t / "pkg" / "bid.zip", t / "docs"));
  EXPECT_THAT(names(t / "pkg"), ::testing::ElementsAre("bid.zip"));
  std::string bytes = readFile(t / "pkg" / "bid.zip");
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));  // no split marker
  auto r = run(
      "/usr/bin/python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
      "print(z.namelist(), z.testzip())' " +
      shellQuote((t / "pkg" / "bid.zip").string()));
  // testzip prints None only when every entry's CRC matches its data.
  EXPECT_EQ(r.output, "['one.pdf', 'two.txt'] None\n");
  ASSERT_TRUE(unzipVolumes(t / "pkg" / "bid.zip", t / "check"));
  EXPECT_EQ(files(t / "check"), files(t / "docs"));
}

TEST(VolumeZip, SplitSetHasTheBlockSizeAndMergesWithInfoZip) {
  if (!testutil::haveTool("zip") || !testutil::haveTool("unzip")) GTEST_SKIP() << "no Info-ZIP";
  TempDir t;
  makeDocuments(t / "docs");
  fs::create_directories(t / "pkg");
  std::vector<int> progress;
  ASSERT_TRUE(zipVolumes(t / "pkg" / "bid.zip", t / "docs", kBlock, &progress));
  // The earlier parts carry the .zNN suffixes and the archive's own name holds the final part with
  // the central directory.
  EXPECT_THAT(names(t / "pkg"), ::testing::ElementsAre("bid.zip", "bid.zip.z01", "bid.zip.z02"));
  EXPECT_EQ(CountZipVolumes((t / "pkg").string()), 3);
  // Parts break inside file data, so every part but the last is exactly one block.
  EXPECT_EQ(fs::file_size(t / "pkg" / "bid.zip.z01"), kBlock);
  EXPECT_EQ(fs::file_size(t / "pkg" / "bid.zip.z02"), kBlock);
  EXPECT_LE(fs::file_size(t / "pkg" / "bid.zip"), kBlock);
  // A split set's first part starts with the spanning signature rather than a local header.
  EXPECT_EQ(readFile(t / "pkg" / "bid.zip.z01").substr(0, 4), std::string("PK\x07\x08", 4));
  // Every local header, patched once its entry's data had moved on to later parts, agrees with
  // the central directory (readers that stream a set trust the local headers).
  auto check = run(
      "/usr/bin/python3 - " + shellQuote((t / "pkg").string()) +
      " <<'PY'\n"
      "import struct, sys, os\n"
      "parts = [open(os.path.join(sys.argv[1], n), 'rb').read() for n in ('bid.zip.z01', 'bid.zip.z02', 'bid.zip')]\n"
      "last = parts[-1]; e = last.rfind(b'PK\\x05\\x06')\n"
      "_, cdDisk, _, total, _, cdOff, _ = struct.unpack('<HHHHIIH', last[e + 4:e + 22])\n"
      "d, p = cdDisk, cdOff\n"
      "for _ in range(total):\n"
      "    f = struct.unpack('<IHHHHHHIIIHHHHHII', parts[d][p:p + 46])\n"
      "    l = struct.unpack('<IHHHHHIIIHH', parts[f[13]][f[16]:f[16] + 30])\n"
      "    print(l[0] == 0x04034b50 and l[6:9] == f[7:10])\n"
      "    p += 46 + f[10] + f[11] + f[12]\n"
      "PY\n");
  // The script walks the central directory from the end record and, for each of the three entries,
  // compares the CRC and both sizes in the local header it points at (disk f[13], offset f[16])
  // with the directory's copies.
  EXPECT_EQ(check.output, "True\nTrue\nTrue\n");
  ASSERT_FALSE(progress.empty());
  // Percentages never go back and end at 100.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);

  // The pipeline's backup copies carry the names Info-ZIP expects.
  fs::create_directories(t / "plain");
  fs::copy_file(t / "pkg" / "bid.zip", t / "plain" / "bid.zip");
  // Info-ZIP looks for base.zNN beside base.zip, so the .zip.zNN parts are copied as bid.z01 and
  // bid.z02.
  fs::copy_file(t / "pkg" / "bid.zip.z01", t / "plain" / "bid.z01");
  fs::copy_file(t / "pkg" / "bid.zip.z02", t / "plain" / "bid.z02");
  // zip -s 0 joins the parts into one ordinary archive, and unzip -t then tests every entry of it.
  auto r = run("cd " + shellQuote((t / "plain").string()) +
               " && zip -q -s 0 bid.zip --out merged.zip 2>&1 && unzip -t merged.zip 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("No errors detected in compressed data of merged.zip"));
  r = run("cd " + shellQuote((t / "plain").string()) + " && mkdir x && cd x && unzip -q ../merged.zip 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  auto expected = files(t / "docs");
  EXPECT_EQ(files(t / "plain" / "x"), expected);

  // Our reader: both part namings.
  ASSERT_TRUE(unzipVolumes(t / "pkg" / "bid.zip", t / "check"));
  EXPECT_EQ(files(t / "check"), expected);
  EXPECT_EQ(CountFiles((t / "check").string()), CountFiles((t / "docs").string()));
  // This folder holds the parts under the other naming, bid.z01 and bid.z02.
  ASSERT_TRUE(unzipVolumes(t / "plain" / "bid.zip", t / "check2"));
  EXPECT_EQ(files(t / "check2"), expected);
}

TEST(VolumeZip, ReadsAnInfoZipSplitSetAndFailsWithoutItsMiddlePart) {
  if (!testutil::haveTool("zip")) GTEST_SKIP() << "no zip";
  TempDir t;
  writeFile(t / "src" / "a.pdf", noise(100000, 6));
  writeFile(t / "src" / "b.txt", std::string(50000, 'b') + noise(90000, 7));
  writeFile(t / "src" / "c.bin", noise(30000, 8));
  fs::create_directories(t / "set");
  auto r = run("cd " + shellQuote((t / "src").string()) + " && zip -q -s 64k ../set/x.zip a.pdf b.txt c.bin 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Info-ZIP's own naming: three .zNN parts and x.zip as the last.
  ASSERT_THAT(names(t / "set"), ::testing::ElementsAre("x.z01", "x.z02", "x.z03", "x.zip"));
  ASSERT_TRUE(unzipVolumes(t / "set" / "x.zip", t / "out"));
  EXPECT_EQ(files(t / "out"), files(t / "src"));

  fs::remove(t / "set" / "x.z02");
  std::string error;
  EXPECT_FALSE(unzipVolumes(t / "set" / "x.zip", t / "out2", &error));
  // Though the set names its parts x.zNN, the message names the missing part in the x.zip.zNN
  // form.
  EXPECT_EQ(error, "Zip volume missing: x.zip.z02");
}

TEST(VolumeZip, DamagedPartFailsTheUnzip) {
  TempDir t;
  makeDocuments(t / "docs");
  fs::create_directories(t / "pkg");
  ASSERT_TRUE(zipVolumes(t / "pkg" / "bid.zip", t / "docs"));
  std::string part = readFile(t / "pkg" / "bid.zip.z02");
  // One flipped bit in the middle of z02, a full block of file data, must be caught by the CRC
  // check or as a read error.
  part[part.size() / 2] ^= 1;
  writeFile(t / "pkg" / "bid.zip.z02", part);
  std::string error;
  EXPECT_FALSE(unzipVolumes(t / "pkg" / "bid.zip", t / "out", &error));
  EXPECT_THAT(error, ::testing::AnyOf(HasSubstr("CRC error"), HasSubstr("Error reading zip file")));

  // Cut short: the last part loses its end.
  ASSERT_TRUE(zipVolumes(t / "pkg" / "bid.zip", t / "docs"));
  std::string last = readFile(t / "pkg" / "bid.zip");
  // Dropping the last 10 bytes cuts into the 22-byte end-of-central-directory record, which a
  // reader locates first.
  writeFile(t / "pkg" / "bid.zip", last.substr(0, last.size() - 10));
  EXPECT_FALSE(unzipVolumes(t / "pkg" / "bid.zip", t / "out3"));
}

TEST(VolumeZip, ASetWhoseEntriesShareOneBlockOfDataIsRefused) {
  TempDir t;
  fs::create_directories(t / "pkg");
  ASSERT_TRUE(testutil::WriteSharedDataZip(t / "pkg" / "bid.zip", 100, 2 << 20));
  std::string error;
  EXPECT_FALSE(unzipVolumes(t / "pkg" / "bid.zip", t / "out", &error));
  EXPECT_THAT(error, HasSubstr("Entries share their data in zip file"));
  // The refusal comes before any entry is written: the output folder is absent or empty.
  EXPECT_TRUE(!fs::exists(t / "out") || fs::is_empty(t / "out"));
}

TEST(VolumeZip, ChineseNamesGoInTheAnsiCodePage) {
  TempDir t;
  writeFile(t / "docs" / "投标文件.pdf", noise(500, 9));
  writeFile(t / "docs" / "bookmark.ini", "[a]\n");
  writeFile(t / "docs" / "한국어.pdf", "no CP936 form");  // kept whole, in UTF-8 with the flag
  ASSERT_TRUE(zipVolumes(t / "bid.zip", t / "docs"));
  auto r = run(
      "/usr/bin/python3 -c 'import sys,zipfile\n"
      "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
      "  raw = i.filename.encode(\"utf-8\" if i.flag_bits & 0x800 else \"cp437\")\n"
      "  print(i.flag_bits, raw.decode(\"utf-8\" if i.flag_bits & 0x800 else \"gbk\"))' " +
      shellQuote((t / "bid.zip").string()));
  // Python reads names without flag bit 11 (0x800, 2048) as cp437, so encoding back to cp437
  // recovers the stored bytes, which must read as GBK; the Korean name, with no GBK form, stays
  // UTF-8 with the flag set.
  EXPECT_EQ(r.output, "0 bookmark.ini\n0 投标文件.pdf\n2048 한국어.pdf\n");
  ASSERT_TRUE(unzipVolumes(t / "bid.zip", t / "out"));
  EXPECT_EQ(files(t / "out"), files(t / "docs"));
}

TEST(VolumeZip, ReplacesAnEarlierLargerSet) {
  TempDir t;
  makeDocuments(t / "docs");
  fs::create_directories(t / "pkg");
  ASSERT_TRUE(zipVolumes(t / "pkg" / "bid.zip", t / "docs", kBlock / 2));
  // Half a block gives at least five parts, so the second run must delete the old z03 and beyond,
  // not just overwrite z01 and z02.
  EXPECT_GE(CountZipVolumes((t / "pkg").string()), 5);
  ASSERT_TRUE(zipVolumes(t / "pkg" / "bid.zip", t / "docs"));
  EXPECT_THAT(names(t / "pkg"), ::testing::ElementsAre("bid.zip", "bid.zip.z01", "bid.zip.z02"));
}

TEST(VolumeZip, AnEmptyFolderZipsAndUnzipsToNothing) {
  // The caller's file count, not the zipping, is what refuses an empty group.
  TempDir t;
  fs::create_directories(t / "docs" / "sub");
  writeFile(t / "docs" / "sub" / "not-in-the-set.pdf", "x");
  ASSERT_TRUE(zipVolumes(t / "pkg.zip", t / "docs"));
  // 22 bytes is the end-of-central-directory record alone: the subfolder's file is not entered.
  EXPECT_EQ(fs::file_size(t / "pkg.zip"), 22u);
  ASSERT_TRUE(unzipVolumes(t / "pkg.zip", t / "check"));
  EXPECT_EQ(CountFiles((t / "check").string()), 0);
}

TEST(VolumeZip, FailuresGiveFalse) {
  TempDir t;
  std::string error;
  EXPECT_FALSE(zipVolumes(t / "bid.zip", t / "missing", kBlock, nullptr, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(t / "bid.zip"));
  EXPECT_FALSE(unzipVolumes(t / "missing.zip", t / "out"));
  writeFile(t / "docs" / "a.pdf", noise(100, 10));
  EXPECT_FALSE(zipVolumes(t / "bid.zip", t / "docs", 16));       // no header fits a block that small
  // names lists everything in the temp folder, so only docs there means no part of the failed zip
  // remains.
  EXPECT_THAT(names(t.path()), ::testing::ElementsAre("docs"));  // nothing half-written left
  // A trailing "/" on the folder is dropped.
  EXPECT_TRUE(zipVolumes(t / "bid.zip", (t / "docs").string() + "/"));
}

TEST(VolumeZip, PartNames) {
  // The part number is padded to two digits and longer numbers are kept whole; a dot in a folder
  // name does not move where the suffix goes.
  EXPECT_EQ(VolumePartPath("/p/bid.zip", 1), "/p/bid.zip.z01");
  EXPECT_EQ(VolumePartPath("/p/bid.zip", 12), "/p/bid.zip.z12");
  EXPECT_EQ(VolumePartPath("/p/bid.zip", 123), "/p/bid.zip.z123");
  EXPECT_EQ(VolumePartPath("/p.d/1001.zip", 2), "/p.d/1001.zip.z02");
}
