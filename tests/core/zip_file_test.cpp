// The ZIP unit against outside readers and writers: Python's zipfile, Info-ZIP zip and unzip.
#include "core/zip_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "support/testutil.h"
#include "support/zip_bomb.h"

namespace fs = std::filesystem;
using namespace quenby;
using ::testing::HasSubstr;
using testutil::readFile;
using testutil::run;
using testutil::shellQuote;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Gives seeded random bytes, one per draw of the Mersenne twister. The same seed gives the same
// bytes, so archives are reproducible, and such data hardly compresses.
std::string noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Picks words from the eight with a seeded generator and cuts the result to exactly n bytes. The
// text compresses well, and it can end inside a multi-byte character.
std::string prose(std::size_t n, unsigned seed) {
  static const char* words[] = {"bid ", "tender ", "package ", "supplier ", "price ", "投标 ", "报价 ", "\n"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

// One line per entry from Python's zipfile, then "testzip=<result>".
struct PyEntry {
  // Fields in the order of the script's twelve tab-separated columns.
  std::string name;
  unsigned flag = 0, method = 0, createVersion = 0, extractVersion = 0, crc = 0;
  unsigned long long size = 0, compressed = 0;
  std::string dateTime;
  unsigned extraLen = 0, externalAttr = 0;
  unsigned fileCrc = 0;  // zlib.crc32 of the source file, when one was named
};

struct PyListing {
  std::vector<PyEntry> entries;
  std::string testzip;
  std::string comment;
};

// Prints one tab-separated line per entry. A CRC of the source file is added only when a source
// folder is given and the name does not end in '/'; otherwise that column is 0. The last line
// carries testzip(), which is None when every entry's data matches its CRC.
const char* kPyList = R"PY(
import sys, zipfile, zlib, os
z = zipfile.ZipFile(sys.argv[1])
src = sys.argv[2] if len(sys.argv) > 2 else None
for i in z.infolist():
    fc = 0
    if src and not i.filename.endswith('/'):
        with open(os.path.join(src, i.filename), 'rb') as f:
            fc = zlib.crc32(f.read())
    print('\t'.join(str(x) for x in [i.filename, i.flag_bits, i.compress_type, i.create_version,
        i.extract_version, i.CRC, i.file_size, i.compress_size, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time,
        len(i.extra), i.external_attr, fc]))
print('testzip=%s' % z.testzip())
)PY";

// Writes the script into its own temporary folder and runs it with stderr merged into the output,
// so a Python traceback shows in the failure message. A line with other than twelve fields is
// reported and skipped.
PyListing pyList(const fs::path& archive, const fs::path& sourceDir = {}) {
  TempDir t;
  writeFile(t / "list.py", kPyList);
  std::string cmd = "/usr/bin/python3 " + shellQuote((t / "list.py").string()) + " " + shellQuote(archive.string());
  if (!sourceDir.empty()) cmd += " " + shellQuote(sourceDir.string());
  auto r = run(cmd + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  PyListing out;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    // A prefix test: rfind from position 0 can match only at the start.
    if (line.rfind("testzip=", 0) == 0) {
      out.testzip = line.substr(8);
      continue;
    }
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, '\t')) f.push_back(cell);
    if (f.size() != 12) {
      ADD_FAILURE() << "unexpected line: " << line;
      continue;
    }
    PyEntry e;
    e.name = f[0];
    e.flag = std::stoul(f[1]);
    e.method = std::stoul(f[2]);
    e.createVersion = std::stoul(f[3]);
    e.extractVersion = std::stoul(f[4]);
    e.crc = std::stoul(f[5]);
    e.size = std::stoull(f[6]);
    e.compressed = std::stoull(f[7]);
    e.dateTime = f[8];
    e.extraLen = std::stoul(f[9]);
    e.externalAttr = std::stoul(f[10]);
    e.fileCrc = std::stoul(f[11]);
    out.entries.push_back(e);
  }
  return out;
}

// ZIP keeps local times in DOS form with two-second steps, so seconds are rounded down to even to
// match what Python reads back. For example, 10:15:37 becomes 10:15:36.
std::string localTimeText(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec / 2 * 2);
  return buf;
}

// Every regular file under root, relative name -> bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  // Only regular files are listed, so empty folders drop out and two trees compare equal whatever
  // happens to them.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = readFile(e.path());
  return out;
}

// Returns the message of the EZipException that f throws. When nothing is thrown it returns a
// fixed text that no expected message equals; other exceptions pass through and fail the test.
std::string zipError(const std::function<void()>& f) {
  try {
    f();
  } catch (const EZipException& e) {
    return e.what();
  }
  return "(no EZipException)";
}

// A folder of the kinds of files a bid holds, with subfolders, an empty file and an empty folder.
void makeBidFolder(const fs::path& root, bool chineseNames) {
  // The 70000-byte offer compresses well while the 150000 bytes of noise do not, so both deflate
  // outcomes appear. Names with Chinese characters are added only when asked.
  writeFile(root / "offer.txt", prose(70000, 1));
  writeFile(root / "bid" / "scan.bin", noise(150000, 2));
  writeFile(root / "bid" / "deep" / "notes.txt", prose(5000, 3));
  writeFile(root / "empty.dat", "");
  writeFile(root / "z-last.txt", "last\n");
  fs::create_directories(root / "nothing-here" / "still-nothing");
  if (chineseNames) {
    writeFile(root / "投标文件.pdf", "%PDF-1.4\n" + noise(30000, 4));
    writeFile(root / "资料" / "报价表.txt", prose(9000, 5));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Archives we write, read by others

TEST(ZipWriter, PythonReadsNamesFlagsCrcsAndTimes) {
  // Checks a deflated archive of the folder field by field through Python: flag 0x0800 is the
  // UTF-8 name bit, method 8 is deflate, and no extra fields or external attributes are written.
  // Names with bytes above 0x7F sort after the ASCII ones, so entry 3 is offer.txt and entry 2 is
  // empty.dat.
  TempDir t;
  fs::path src = t / "src";
  makeBidFolder(src, true);
  struct stat st;
  ASSERT_EQ(::stat((src / "offer.txt").c_str(), &st), 0);
  TZipFile::ZipDirectoryContents((t / "out.zip").string(), src.string(), zcDeflate);

  PyListing l = pyList(t / "out.zip", src);
  EXPECT_EQ(l.testzip, "None");
  std::vector<std::string> names;
  for (const auto& e : l.entries) names.push_back(e.name);
  // Sorted walk by bytes, relative names with "/", no folder entries, empty folders left out.
  EXPECT_THAT(names, ::testing::ElementsAre("bid/deep/notes.txt", "bid/scan.bin", "empty.dat", "offer.txt",
                                            "z-last.txt", "投标文件.pdf", "资料/报价表.txt"));
  for (const auto& e : l.entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.flag, 0x0800u);
    EXPECT_EQ(e.method, 8u);
    EXPECT_EQ(e.createVersion, 20u);
    EXPECT_EQ(e.extractVersion, 20u);
    EXPECT_EQ(e.extraLen, 0u);
    EXPECT_EQ(e.externalAttr, 0u);
    EXPECT_EQ(e.crc, e.fileCrc);
  }
  EXPECT_EQ(l.entries[3].dateTime, localTimeText(st.st_mtime));
  EXPECT_EQ(l.entries[3].size, 70000u);
  EXPECT_LT(l.entries[3].compressed, 70000u / 2);
  // An empty file is a deflate stream of empty input.
  EXPECT_EQ(l.entries[2].size, 0u);
  // The empty input is still deflated, not stored, and gives the smallest deflate stream of two
  // bytes.
  EXPECT_EQ(l.entries[2].compressed, 2u);
}

// unzip -t checks every CRC. The archive is then extracted into a fresh folder x and must give
// back exactly the source files.
TEST(ZipWriter, InfoZipUnzipTestsAndExtractsOurArchive) {
  if (!testutil::haveTool("unzip")) GTEST_SKIP() << "no unzip";
  TempDir t;
  fs::path src = t / "src";
  makeBidFolder(src, false);
  TZipFile::ZipDirectoryContents((t / "out.zip").string(), src.string());
  auto r = run("unzip -t " + shellQuote((t / "out.zip").string()) + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("No errors detected"));
  r = run("cd " + shellQuote(t.path().string()) + " && mkdir x && cd x && unzip -q ../out.zip 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(tree(t / "x"), tree(src));
}

// The archive is written with 1, 2 and 8 workers, and every result must match the first byte for
// byte. The 5 MiB and 6 MiB files sit among forty small ones so that workers finish out of order.
TEST(ZipWriter, ArchiveBytesDoNotDependOnWorkerThreads) {
  TempDir t;
  fs::path src = t / "src";
  makeBidFolder(src, true);
  for (int i = 0; i < 40; ++i) writeFile(src / "many" / ("f" + std::to_string(i)), prose(1000 + i * 3000, 10 + i));
  // Big files are taken out of turn by the workers; the order in the archive must not change.
  writeFile(src / "many" / "f20-big", prose(5 << 20, 99));
  writeFile(src / "many" / "f30-big", noise(6 << 20, 98));
  std::string first;
  for (unsigned threads : {1u, 2u, 8u}) {
    TZipFile::SetWorkerThreads(threads);
    fs::path out = t / ("out" + std::to_string(threads) + ".zip");
    TZipFile::ZipDirectoryContents(out.string(), src.string());
    std::string bytes = readFile(out);
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "threads " << threads;
  }
  // Puts the worker count back to 0 so later tests do not run with 8.
  TZipFile::SetWorkerThreads(0);
  EXPECT_EQ(pyList(t / "out8.zip").testzip, "None");
}

// The source holds only folders, so nothing is stored: 22 bytes is the end-of-central-directory
// record with no comment.
TEST(ZipWriter, EmptyTreeGivesEndRecordOnly) {
  TempDir t;
  fs::create_directories(t / "src" / "a" / "b");
  TZipFile::ZipDirectoryContents((t / "out.zip").string(), (t / "src").string());
  EXPECT_EQ(fs::file_size(t / "out.zip"), 22u);
  PyListing l = pyList(t / "out.zip");
  EXPECT_TRUE(l.entries.empty());
  EXPECT_EQ(l.testzip, "None");
}

// With UTF-8 support off, a name with a code page 437 form is stored without the flag, and a name
// without such a form keeps UTF-8 with flag 0x0800. Reading back gives the same names either way.
TEST(ZipWriter, LegacyCodePageNamesAndUtf8Fallback) {
  TempDir t;
  fs::path archive = t / "legacy.zip";
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    z.SetUTF8Support(false);
    z.AddBytes("a", "plain.txt");
    z.AddBytes("b", "café.txt");  // has a code page 437 form
    z.AddBytes("c", "投标.txt");  // has none: kept whole in UTF-8 with the flag
    z.Close();
  }
  PyListing l = pyList(archive);
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[0].name, "plain.txt");
  EXPECT_EQ(l.entries[0].flag, 0u);
  EXPECT_EQ(l.entries[1].name, "café.txt");
  EXPECT_EQ(l.entries[1].flag, 0u);
  EXPECT_EQ(l.entries[2].name, "投标.txt");
  EXPECT_EQ(l.entries[2].flag, 0x0800u);

  TZipFile z;
  z.Open(archive.string(), TZipMode::zmRead);
  EXPECT_FALSE(z.UTF8Support());
  EXPECT_THAT(z.FileNames(), ::testing::ElementsAre("plain.txt", "café.txt", "投标.txt"));
  EXPECT_EQ(z.Read("café.txt"), "b");
  z.Close();

  // A name that is not UTF-8 (a Linux file name may be any bytes) keeps its bytes.
  const std::string odd = "bad\xC3(.txt";
  // A name that is not valid UTF-8 is stored with the UTF-8 flag and comes back byte for byte.
  z.Open((t / "odd.zip").string(), TZipMode::zmWrite);
  z.SetUTF8Support(false);
  z.AddBytes("d", odd);
  z.Close();
  z.Open((t / "odd.zip").string(), TZipMode::zmRead);
  EXPECT_EQ(z.FileInfo(0).FileName, odd);
  EXPECT_EQ(z.FileInfo(0).Flag, kZipFlagUtf8);
}

// Opening in zmReadWrite keeps the existing entry and its comment and appends a stored entry, and
// Python still finds every CRC right.
TEST(ZipWriter, ReadWriteAppendsToAnExistingArchive) {
  TempDir t;
  fs::path archive = t / "a.zip";
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    z.AddBytes(prose(20000, 7), "one.txt");
    z.SetComment("kept");
    z.Close();
  }
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmReadWrite);
    EXPECT_EQ(z.Comment(), "kept");
    z.AddBytes("two", "two.txt", zcStored);
    z.Close();
  }
  PyListing l = pyList(archive);
  ASSERT_EQ(l.entries.size(), 2u);
  EXPECT_EQ(l.entries[1].name, "two.txt");
  EXPECT_EQ(l.entries[1].method, 0u);
  EXPECT_EQ(l.testzip, "None");
}

// Uses 3 MiB plus 5 bytes of noise so the callback runs several times. It must pass 100 as the
// maximum each time, with values rising from 0 to 100.
TEST(ZipWriter, ProgressRunsFromZeroToHundredPerFile) {
  TempDir t;
  writeFile(t / "big.bin", noise(3 * 1024 * 1024 + 5, 9));
  std::vector<int> values;
  TZipFile z;
  z.Open((t / "p.zip").string(), TZipMode::zmWrite);
  z.Add((t / "big.bin").string(), "", zcDeflate, [&](int v, int max) {
    EXPECT_EQ(max, 100);
    values.push_back(v);
  });
  z.Close();
  ASSERT_GE(values.size(), 3u);
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 100);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
}

// ---------------------------------------------------------------------------------------------
// Archives others write, read by us

struct InfoZipCase {
  const char* label;
  const char* command;  // run in the source folder; writes ../in.zip
  // Whether zip should write data descriptors, flag bit 0x8. It does so when writing to a pipe,
  // where it cannot seek back to fill in sizes and CRC.
  bool descriptors;
};

class InfoZipArchives : public ::testing::TestWithParam<InfoZipCase> {};

// Builds each case's archive with Info-ZIP zip. The descriptor check first proves the case really
// produced the layout it names; extraction must then reproduce the source tree.
TEST_P(InfoZipArchives, ExtractToTheSameFiles) {
  if (!testutil::haveTool("zip")) GTEST_SKIP() << "no zip";
  TempDir t;
  fs::path src = t / "src";
  makeBidFolder(src, false);
  auto r = run("cd " + shellQuote(src.string()) + " && " + GetParam().command + " 2>&1");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  PyListing l = pyList(t / "in.zip");
  bool anyDescriptor = false;
  for (const auto& e : l.entries) anyDescriptor |= (e.flag & 0x8) != 0;
  EXPECT_EQ(anyDescriptor, GetParam().descriptors);

  TZipFile::ExtractZipFile((t / "in.zip").string(), (t / "out").string());
  EXPECT_EQ(tree(t / "out"), tree(src));
}

// -0 stores and -6 deflates. Writing to - through cat makes the output a pipe, and -X -D leaves
// out extra attributes and folder entries. Each label becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InfoZipArchives,
    ::testing::Values(InfoZipCase{"deflate", "zip -q -r -6 ../in.zip .", false},
                      InfoZipCase{"stored", "zip -q -r -0 ../in.zip .", false},
                      InfoZipCase{"deflate_descriptors", "zip -q -r -6 - . | cat > ../in.zip", true},
                      InfoZipCase{"stored_descriptors", "zip -q -r -0 - . | cat > ../in.zip", true},
                      InfoZipCase{"no_extras", "zip -q -r -X -D ../in.zip .", false}),
    [](const auto& info) { return std::string(info.param.label); });

// Lookup is by exact name, and flattened extraction keeps only the last part of the name. Index 2,
// one past the end, fails with the same message as an unknown name.
TEST(ZipReader, ReadsEntriesByNameAndIndex) {
  TempDir t;
  fs::path archive = t / "r.zip";
  std::string big = noise(300000, 11);
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    z.AddBytes(big, "dir/Big.bin");
    z.AddBytes("", "empty");
    z.Close();
  }
  TZipFile z;
  z.Open(archive.string(), TZipMode::zmRead);
  EXPECT_EQ(z.FileCount(), 2);
  EXPECT_EQ(z.IndexOf("dir/Big.bin"), 0);
  EXPECT_EQ(z.IndexOf("dir/big.bin"), -1);  // exact, case-sensitive
  EXPECT_TRUE(z.Read(0) == big);
  EXPECT_EQ(z.Read("empty"), "");
  // Without subfolders only the last part of the name is used.
  z.Extract("dir/Big.bin", (t / "flat").string(), false);
  EXPECT_TRUE(readFile(t / "flat" / "Big.bin") == big);
  z.Extract(0, (t / "deep").string());
  EXPECT_TRUE(readFile(t / "deep" / "dir" / "Big.bin") == big);
  EXPECT_EQ(zipError([&] { z.Read(2); }), "The specified file was not found");
  EXPECT_EQ(zipError([&] { z.Read("missing"); }), "The specified file was not found");
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(ZipErrors, TheUnitsMessages) {
  TempDir t;
  writeFile(t / "empty.zip", "");
  writeFile(t / "text.zip", "this is not an archive, nothing like one at all");
  TZipFile z;
  EXPECT_EQ(zipError([&] { z.Open((t / "empty.zip").string(), TZipMode::zmRead); }), "Stream read error");
  EXPECT_EQ(zipError([&] { z.Open((t / "text.zip").string(), TZipMode::zmRead); }), "Error reading zip file");
  EXPECT_EQ(zipError([&] { z.Open((t / "x.zip").string(), TZipMode::zmClosed); }), "Invalid argument");
  EXPECT_FALSE(TZipFile::IsValid((t / "text.zip").string()));
  EXPECT_FALSE(TZipFile::IsValid((t / "missing.zip").string()));
  EXPECT_EQ(zipError([&] { z.FileCount(); }), "File must be open");

  z.Open((t / "w.zip").string(), TZipMode::zmWrite);
  EXPECT_EQ(zipError([&] { z.ExtractAll(t.path().string()); }), "File must be open for reading");
  EXPECT_EQ(zipError([&] { z.AddBytes("x", "a.bz2", 12); }), "Support for compression method not registered: BZIP2");
  z.AddBytes("x", "a.txt");
  EXPECT_EQ(zipError([&] { z.SetUTF8Support(false); }), "Zip file must be empty");
  z.Close();
  EXPECT_TRUE(TZipFile::IsValid((t / "w.zip").string()));

  z.Open((t / "w.zip").string(), TZipMode::zmRead);
  EXPECT_EQ(zipError([&] { z.AddBytes("x", "b.txt"); }), "File must be open for writing");
  EXPECT_EQ(zipError([&] { z.SetFileComment(0, "c"); }), "File must be open for writing");
}

// Cuts off one byte, exactly the 22-byte end record, the last 100 bytes, half the archive, and all
// but 30 bytes. Every cut must fail with one of the two read messages, and the output folder is
// cleared before each try.
TEST(ZipErrors, TruncatedArchivesRaiseAndLeaveNothingBehind) {
  TempDir t;
  fs::path src = t / "src";
  makeBidFolder(src, false);
  TZipFile::ZipDirectoryContents((t / "whole.zip").string(), src.string());
  std::string whole = readFile(t / "whole.zip");
  for (std::size_t cut : {whole.size() - 1, whole.size() - 22, whole.size() - 100, whole.size() / 2, std::size_t(30)}) {
    SCOPED_TRACE(cut);
    writeFile(t / "cut.zip", whole.substr(0, cut));
    fs::remove_all(t / "out");
    std::string err = zipError([&] { TZipFile::ExtractZipFile((t / "cut.zip").string(), (t / "out").string()); });
    EXPECT_THAT(err, ::testing::AnyOf("Error reading zip file", "Invalid Zip Central Header signature"));
  }
}

// Offsets into the data come from FileInfo. The local header's fixed part is 30 bytes and the
// writer adds no extra field, so LocalHeaderOffset + 30 + FileNameLength is the first data byte.
TEST(ZipErrors, DamagedDataIsCaughtByTheCrcAndNoFileIsLeft) {
  TempDir t;
  fs::path archive = t / "d.zip";
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    z.AddBytes(prose(50000, 12), "deflated.txt");
    z.AddBytes(prose(5000, 13), "stored.txt", zcStored);
    z.Close();
  }
  std::string bytes = readFile(archive);
  TZipFile probe;
  probe.Open(archive.string(), TZipMode::zmRead);
  auto stored = probe.FileInfo(1);
  auto deflated = probe.FileInfo(0);
  probe.Close();

  // A changed byte inside stored data: only the CRC can tell.
  std::string s = bytes;
  // Flipping 0x20 at byte 100 of the stored entry's data leaves readable text, so no format check
  // notices it and only the CRC can.
  s[stored.LocalHeaderOffset + 30 + stored.FileNameLength + 100] ^= 0x20;
  writeFile(t / "s.zip", s);
  TZipFile z;
  z.Open((t / "s.zip").string(), TZipMode::zmRead);
  EXPECT_EQ(zipError([&] { z.Extract(1, (t / "out").string()); }), "CRC error in zip file: stored.txt");
  EXPECT_FALSE(fs::exists(t / "out" / "stored.txt"));
  // The target folder exists but holds nothing: the failed entry leaves no partial file.
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "out"), fs::directory_iterator{}), 0);
  z.Close();

  // Damaged deflate data fails as a read error or a CRC error, never silently.
  for (std::size_t at : {std::size_t(10), std::size_t(500), std::size_t(deflated.CompressedSize - 3)}) {
    std::string d = bytes;
    d[deflated.LocalHeaderOffset + 30 + deflated.FileNameLength + at] ^= 0x55;
    writeFile(t / "f.zip", d);
    TZipFile f;
    f.Open((t / "f.zip").string(), TZipMode::zmRead);
    std::string err = zipError([&] { f.Read(0); });
    EXPECT_THAT(err, ::testing::AnyOf("Error reading zip file", "CRC error in zip file: deflated.txt")) << at;
  }

  // A wrong local signature.
  std::string l = bytes;
  // Overwrites the first byte of the deflated entry's local header signature.
  l[deflated.LocalHeaderOffset] = 'X';
  writeFile(t / "l.zip", l);
  z.Open((t / "l.zip").string(), TZipMode::zmRead);
  EXPECT_EQ(zipError([&] { z.Read(0); }), "Invalid Zip Local Header signature");
}

// Each name tries to leave the target by parent steps, an absolute path, backslashes or a drive
// prefix, or names the target itself. Each is refused with its own name in the message, and
// ExtractAll stops at the first, index 0. The plain entry after them, with a harmless ./, extracts
// to ok/good.txt.
TEST(ZipErrors, EntryNamesThatLeaveTheTargetAreRefused) {
  TempDir t;
  fs::path archive = t / "slip.zip";
  const std::vector<std::string> bad = {"../evil.txt",
                                        "/tmp/evil.txt",
                                        "a/../../evil.txt",
                                        "..\\evil.txt",
                                        "a\\..\\..\\evil.txt",
                                        "C:/evil.txt",
                                        "C:evil.txt",
                                        "..",
                                        "."};
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    for (const auto& name : bad) z.AddBytes("gotcha", name);
    z.AddBytes("fine", "ok/./good.txt");
    z.Close();
  }
  TZipFile z;
  z.Open(archive.string(), TZipMode::zmRead);
  fs::path target = t / "in" / "target";
  for (std::size_t i = 0; i < bad.size(); ++i)
    EXPECT_EQ(zipError([&] { z.Extract(static_cast<int>(i), target.string()); }),
              "Invalid file name in zip file: " + bad[i]);
  EXPECT_EQ(zipError([&] { z.ExtractAll(target.string()); }), "Invalid file name in zip file: ../evil.txt");
  z.Extract(static_cast<int>(bad.size()), target.string());
  EXPECT_EQ(readFile(target / "ok" / "good.txt"), "fine");
  // No file anywhere under the temporary folder may hold exactly the payload, not even in the
  // wrong place.
  auto all = tree(t.path());
  for (const auto& [name, bytes] : all) EXPECT_NE(bytes, "gotcha") << name;
}

// Places a symlinked folder sub and a symlinked file link.txt in the target, both pointing outside
// it. Paths through sub are refused, for files and for folder entries alike.
TEST(ZipErrors, LinksAlreadyInTheTargetAreNotFollowed) {
  TempDir t;
  fs::path archive = t / "links.zip";
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    z.AddBytes("gotcha", "sub/evil.txt");
    z.AddBytes("", "sub/deeper/");
    z.AddBytes("new", "link.txt");
    z.Close();
  }
  fs::path target = t / "target";
  writeFile(t / "outside" / "victim.txt", "mine");
  fs::create_directories(target);
  fs::create_directory_symlink(t / "outside", target / "sub");
  fs::create_symlink(t / "outside" / "victim.txt", target / "link.txt");

  TZipFile z;
  z.Open(archive.string(), TZipMode::zmRead);
  EXPECT_EQ(zipError([&] { z.Extract(0, target.string()); }), "Invalid file name in zip file: sub/evil.txt");
  EXPECT_EQ(zipError([&] { z.Extract(1, target.string()); }), "Invalid file name in zip file: sub/deeper/");
  EXPECT_EQ(zipError([&] { z.ExtractAll(target.string()); }), "Invalid file name in zip file: sub/evil.txt");
  // A link in the place of a file is replaced by the file, with or without subfolders.
  z.Extract(2, target.string());
  EXPECT_FALSE(fs::is_symlink(target / "link.txt"));
  EXPECT_EQ(readFile(target / "link.txt"), "new");
  fs::remove(target / "link.txt");
  fs::create_symlink(t / "outside" / "victim.txt", target / "link.txt");
  z.Extract(2, target.string(), {}, false);
  EXPECT_FALSE(fs::is_symlink(target / "link.txt"));
  EXPECT_EQ(tree(t / "outside"), (std::map<std::string, std::string>{{"victim.txt", "mine"}}));
  // Without subfolders only the last part counts, so the link on the way does not matter.
  z.Extract(0, target.string(), {}, false);
  EXPECT_EQ(readFile(target / "evil.txt"), "gotcha");
  EXPECT_EQ(tree(t / "outside"), (std::map<std::string, std::string>{{"victim.txt", "mine"}}));
}

// 0x100000000 is one byte more than a 32-bit size can hold, and the file is sparse so it costs no
// disk space. ZipDirectoryContents refuses it before out.zip appears. Add into an open archive
// refuses it too, while the archive stays valid with its one entry.
TEST(ZipErrors, FileOf4GiBIsRefusedBeforeAnythingIsWritten) {
  TempDir t;
  fs::create_directories(t / "src");
  writeFile(t / "src" / "a.txt", "small");
  { std::ofstream f(t / "src" / "huge.bin"); }
  fs::resize_file(t / "src" / "huge.bin", 0x100000000ull);  // sparse
  EXPECT_EQ(zipError([&] { TZipFile::ZipDirectoryContents((t / "out.zip").string(), (t / "src").string()); }),
            "Too large for a zip file: huge.bin");
  EXPECT_FALSE(fs::exists(t / "out.zip"));
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator{}), 1);  // no temporary left

  TZipFile z;
  z.Open((t / "one.zip").string(), TZipMode::zmWrite);
  z.AddBytes("kept", "kept.txt");
  EXPECT_EQ(zipError([&] { z.Add((t / "src" / "huge.bin").string()); }), "Too large for a zip file: huge.bin");
  z.Close();
  PyListing l = pyList(t / "one.zip");
  ASSERT_EQ(l.entries.size(), 1u);
  EXPECT_EQ(l.testzip, "None");
}

// 65535 is the most a 16-bit entry count holds. The next add fails, and the archive still closes
// with all 65535 entries, which Python counts too.
TEST(ZipErrors, AtMost65535Entries) {
  TempDir t;
  fs::path archive = t / "many.zip";
  TZipFile z;
  z.Open(archive.string(), TZipMode::zmWrite);
  for (int i = 0; i < 65535; ++i) z.AddBytes("", std::to_string(i), zcStored);
  EXPECT_EQ(zipError([&] { z.AddBytes("", "one too many", zcStored); }), "Too many files for a zip file");
  z.Close();
  TZipFile r;
  r.Open(archive.string(), TZipMode::zmRead);
  EXPECT_EQ(r.FileCount(), 65535);
  EXPECT_EQ(r.FileName(65534), "65534");
  r.Close();
  auto out = run("/usr/bin/python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(len(z.namelist()))' " +
                 shellQuote(archive.string()));
  EXPECT_EQ(out.output, "65535\n");
}

TEST(ZipErrors, EntriesSharingOneBlockOfDataAreRefusedBeforeAnythingIsWritten) {
  // A few KB whose hundred entries all point at 2 MB of deflated zeros: 200 MB if extracted.
  TempDir t;
  fs::path archive = t / "shared.zip";
  ASSERT_TRUE(testutil::WriteSharedDataZip(archive, 100, 2 << 20));
  ASSERT_LT(fs::file_size(archive), 16u * 1024);
  EXPECT_EQ(zipError([&] { TZipFile::ExtractZipFile(archive.string(), (t / "out").string()); }),
            "Entries share their data in zip file: a0000");
  // Refusal comes before any extraction, so out is either missing or empty.
  EXPECT_TRUE(!fs::exists(t / "out") || fs::is_empty(t / "out"));
  TZipFile z;
  z.Open(archive.string(), TZipMode::zmRead);
  EXPECT_EQ(z.FileCount(), 100);  // the listing still reads
  // The check also applies to a single read, and the message names the entry asked for.
  EXPECT_EQ(zipError([&] { z.Read(57); }), "Entries share their data in zip file: a0057");
}

// Raising each declared size in the central directory must make reading fail rather than trust the
// size.
TEST(ZipErrors, AnEntryClaimingMoreThanItsDataCanHoldIsRefused) {
  TempDir t;
  fs::path archive = t / "claim.zip";
  {
    TZipFile z;
    z.Open(archive.string(), TZipMode::zmWrite);
    z.AddBytes(std::string(4096, 'x'), "stored.txt", zcStored);
    z.AddBytes(std::string(4096, 'y'), "deflated.txt");
    z.Close();
  }
  // Raise both declared sizes in the central directory (offset 24 of each record).
  std::string bytes = readFile(archive);
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    // The third byte of the little-endian size goes from 0 to 0x40, so 4096 becomes 0x401000,
    // which is 4 MiB more than the entry's data.
    bytes[at + 24 + 2] = '\x40';  // + 4 MiB
  }
  writeFile(archive, bytes);
  TZipFile z;
  z.Open(archive.string(), TZipMode::zmRead);
  EXPECT_EQ(zipError([&] { z.Read(0); }), "Entry larger than its data can hold in zip file: stored.txt");
  EXPECT_EQ(zipError([&] { z.Read(1); }), "Entry larger than its data can hold in zip file: deflated.txt");
}
