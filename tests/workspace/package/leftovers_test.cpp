// The start-up and package-opening cleanups: each of the program's folders is cleaned by the
// forms its own writers make there, the export folder (often the home folder) loses only the
// export's staging folders, and what goes to the log shows names escaped.
#include "workspace/package/leftovers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/temporary_names.h"
#include "support/testutil.h"
#include "workspace/package/project_list.h"

using namespace quenby;
namespace fs = std::filesystem;
using testutil::writeFile;

namespace {

void age(const fs::path& p) { testutil::setTimesBack(p, 2 * kLeftoverQuietPeriod); }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

TEST(Leftovers, TheStartCleansEachFolderByItsOwnWritersOnly) {
  testutil::TempDir program, home, bid;
  ProgramPaths paths(program.path());
  const fs::path backup = paths.dataFolder() / std::string(kProjectListBackupFolder);
  fs::create_directories(backup);
  const std::string seal = ".资格证明.pdf.seal-a1B2c3";
  const std::string staged = exportStagingName("项目_公司", false);
  // Ours where our writers write; a sealer's name outside the bid folder is not.
  const std::vector<fs::path> ours = {temporaryBeside(program / "PathConfig.cfg"),
                                      temporaryBeside(paths.dataFolder() / "SUP1-PKG1.tree"),
                                      temporaryBeside(backup / "SUP1_20240101.json"),
                                      home / staged,
                                      bid / seal,
                                      temporaryBeside(bid / "price_tbylb.pdf")};
  const std::vector<fs::path> users = {
      program / seal,
      paths.dataFolder() / seal,
      home / ".report.docx.12345.tmp",
      home / "data.{0F8E2A4B-91C3-4D5E-A6F7-08192A3B4C5D}.tmp",
      home / ".notes.txt.seal-abc123",
      home / ".thesis.pdf.12345678.tmp",
      home / ".photo.jpg.ABCDEF12.old",
      home / seal,
      bid / ".photo.jpg.ABCDEF12.old",
  };
  for (const fs::path& p : ours) {
    if (p.filename() == staged)
      fs::create_directories(p / "docs");
    else
      writeFile(p, "half");
    age(p);
  }
  for (const fs::path& p : users) {
    writeFile(p, "user");
    age(p);
  }
  std::vector<std::string> log;
  auto sink = [&](std::string_view line) { log.emplace_back(line); };

  removeLeftoversAtStart(paths, home.path(), sink);
  removeLeftoversOfPackage(bid.path(), {}, {}, sink);

  for (const fs::path& p : ours) EXPECT_FALSE(present(p)) << p;
  for (const fs::path& p : users) EXPECT_EQ(testutil::readFile(p), "user") << p;
  EXPECT_FALSE(present(home / "photo.jpg"));
  EXPECT_FALSE(present(bid / "photo.jpg"));
  EXPECT_EQ(log.size(), ours.size());
}

TEST(Leftovers, ANameWithALineBreakIsLoggedEscaped) {
  testutil::TempDir bid;
  const fs::path forged = temporaryBeside(bid / "a\n2024-01-01 00:00:00 error:forged");
  writeFile(forged, "half");
  age(forged);
  std::vector<std::string> log;

  removeLeftoversOfPackage(bid.path(), {}, {}, [&](std::string_view line) { log.emplace_back(line); });

  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].find('\n'), std::string::npos);
  EXPECT_NE(log[0].find("a\\x0a2024-01-01 00:00:00 error:forged"), std::string::npos) << log[0];
  EXPECT_FALSE(present(forged));
}

}  // namespace
