/*
 * Checks three helpers from core/utils against fixed inputs. LeftText and RightText cut a count of
 * characters from either end of UTF-8 text. IsPdfFile decides by a file's first bytes and throws
 * when it cannot open the path. GetShellFolder maps a folder name to a path. The PDF tests write
 * their files into a fresh temporary folder.
 */
#include "core/utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/testutil.h"

namespace {

using quenby::LeftText;
using quenby::RightText;

// A count above the length gives the whole text, and zero or below gives empty. "招标编号A1" is 14
// bytes but 6 characters, so a count of 2 keeps 6 bytes on the left and 2 bytes on the right.
TEST(Utils, TextSlicesCountCharactersNotBytes) {
  struct Case {
    const char* text;
    int count;
    const char* left;
    const char* right;
  };
  const Case cases[] = {
      {"abc", 5, "abc", "abc"},
      {"abc", 2, "ab", "bc"},
      {"abc", 0, "", ""},
      {"abc", -1, "", ""},
      {"", 3, "", ""},
      {"招标编号A1", 2, "招标", "A1"},
      {"招标编号A1", 5, "招标编号A", "标编号A1"},
      {"a😀b", 2, "a😀", "😀b"},  // a character outside the basic plane stays whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeftText(c.text, c.count), c.left) << c.text << " " << c.count;
    EXPECT_EQ(RightText(c.text, c.count), c.right) << c.text << " " << c.count;
  }
}

// A file passes only if it starts with exactly the seven bytes "%PDF-1.". A version 2 header, a
// six-byte file, lower case, or any bytes before the marker all fail.
TEST(Utils, PdfTestLooksAtTheFirstSevenBytes) {
  testutil::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    bool pdf;
  };
  const Case cases[] = {
      {"v17.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", true},
      {"v14.pdf", "%PDF-1.4", true},
      {"exact.pdf", "%PDF-1.", true},
      {"v20.pdf", "%PDF-2.0\n", false},
      {"six.pdf", "%PDF-1", false},
      {"empty.pdf", "", false},
      {"lower.pdf", "%pdf-1.4", false},
      {"bom.pdf", "\xEF\xBB\xBF%PDF-1.4", false},
      {"renamed.pdf", "PK\x03\x04 zip", false},
  };
  for (const auto& c : cases) {
    testutil::writeFile(dir / c.name, c.bytes);
    EXPECT_EQ(quenby::IsPdfFile(dir / c.name), c.pdf) << c.name;
  }
}

// A missing file throws a runtime_error whose message contains the file name, and a folder given
// as the path throws too.
TEST(Utils, PdfTestRaisesForFilesItCannotOpen) {
  testutil::TempDir dir;
  try {
    quenby::IsPdfFile(dir / "missing.pdf");
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.pdf"), std::string::npos) << e.what();
  }
  EXPECT_THROW(quenby::IsPdfFile(dir.path()), std::runtime_error);
}

// Opening a FIFO for reading waits for a writer, so the check must not block: it has to return
// false within two seconds.
TEST(Utils, PdfTestDoesNotWaitOnANamedPipe) {
  testutil::TempDir dir;
  const auto fifo = dir / "pipe.pdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Should the test block in open(), a writer that comes and goes releases it.
  std::atomic<bool> done{false};
  std::thread rescue([&] {
    // Waits up to 300 × 10 ms = 3 s, past the 2 s limit, and stops early once done is set. Only
    // then does it open and close a writer, so that a blocked open in the test returns.
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  });
  const auto start = std::chrono::steady_clock::now();
  bool pdf = true;
  EXPECT_NO_THROW(pdf = quenby::IsPdfFile(fifo));
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  rescue.join();
  EXPECT_FALSE(pdf);
  EXPECT_LT(took, std::chrono::seconds(2));
}

// Skipped without HOME. "Personal" must give an absolute path, and an unknown name an empty
// string.
TEST(Utils, ShellFolderPersonalIsTheDocumentsFolder) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) GTEST_SKIP();
  std::string personal = quenby::GetShellFolder("Personal");
  EXPECT_FALSE(personal.empty());
  EXPECT_EQ(personal.front(), '/');
  EXPECT_EQ(quenby::GetShellFolder("No Such Folder"), "");
}

}  // namespace
