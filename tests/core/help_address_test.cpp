/*
 * Checks that readHelpAddress returns the first line of HelpUrl.txt only when it is an http or
 * https address, with either case in the scheme. A UTF-8 byte order mark, surrounding blanks and
 * the line end are stripped first. A missing or empty file, other schemes, a bare path or an
 * address with a blank give no value.
 */
#include <gtest/gtest.h>

#include "core/help_address.h"
#include "support/testutil.h"

using quenby::readHelpAddress;

TEST(HelpAddress, OnlyAWebAddressOnTheFirstLineCounts) {
  struct Case {
    const char* file;  // nullptr: no file
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"http://127.0.0.1:8080/__sim/help\r\nsecond line\r\n", "http://127.0.0.1:8080/__sim/help"},
      {"\xEF\xBB\xBF  HTTPS://help.example/faq.html \r\n", "HTTPS://help.example/faq.html"},
      {"file:///etc/passwd", std::nullopt},
      {"/usr/bin/xterm", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"http://a b", std::nullopt},
  };
  for (const Case& c : cases) {
    testutil::TempDir folder;
    if (c.file) testutil::writeFile(folder / "HelpUrl.txt", c.file);
    EXPECT_EQ(readHelpAddress(folder.path()), c.expected) << (c.file ? c.file : "(none)");
  }
}
