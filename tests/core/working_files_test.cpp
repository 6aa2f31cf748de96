// The program's own names in the data folder, told from the pages': whatever the program's
// writers leave there (its working files, their damaged copies kept aside, the recoveries'
// markers, the temporary files) is its own; the kinds the pages keep, and any name a page makes
// up, are not.
#include "core/working_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/damaged_file.h"
#include "platform/atomic_file.h"
#include "platform/temporary_names.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using namespace quenby;

const std::string kKey = "S001-P002";

// Every entry the writers leave in a data folder, made by the writers themselves.
TEST(WorkingFiles, WhatTheWritersLeaveInTheDataFolderIsTheProgramsOwn) {
  testutil::TempDir data;
  const common::LocalTime at{2026, 1, 1, 0, 0, 0};
  int programKinds = 0;
  for (const WorkingFileKind& kind : kWorkingFileKinds) {
    if (kind.writer != WrittenBy::Program) continue;
    ++programKinds;
    const fs::path file = data / workingFileName(kKey, kind.file);
    writeFileAtomically(file, "damaged");
    // Damaged three times in the same second, kept beside and set aside.
    ASSERT_TRUE(keepDamagedFileBeside(file, at));
    ASSERT_TRUE(keepDamagedFileAside(file, at));
    writeFileAtomically(file, "again");
    ASSERT_TRUE(keepDamagedFileBeside(file, at));
    // A writer killed before its rename.
    testutil::writeFile(temporaryBeside(file), "half");
  }
  EXPECT_EQ(programKinds, 9);

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Per kind: the file, three asides, the marker and a temporary file.
  EXPECT_EQ(names.size(), size_t(programKinds) * 6);
  for (const std::string& name : names) EXPECT_TRUE(isProgramsOwnDataFile(kKey, name)) << name;
  EXPECT_TRUE(std::count(names.begin(), names.end(), "S001-P002.json.damaged-20260101000000-3"));
  EXPECT_TRUE(std::count(names.begin(), names.end(), "S001-P002.treegz.recovering"));
}

TEST(WorkingFiles, ThePagesKindsAndTheirOwnNamesAreNotTheProgramsOwn) {
  for (const WorkingFileKind& kind : kWorkingFileKinds) {
    const std::string name = workingFileName(kKey, kind.file);
    EXPECT_EQ(isProgramsOwnDataFile(kKey, name), kind.writer == WrittenBy::Program) << name;
  }
  // clang-format off
  struct Case { std::string name; bool own; } cases[] = {
      // Spelt otherwise, where the file system would take it for the same file.
      {"S001-P002.TREE", true}, {"s001-p002.Json", true}, {"S001-P002.head.", true}, {"S001-P002.qrstr ", true},
      {"S001-P002.tree.DAMAGED-20260101000000", true}, {"S001-P002.price.Recovering", true},
      // Kept aside or being recovered, whatever the file.
      {"S001-P002.price.damaged-20260101000000", true}, {"S001-P002.x.damaged-20260101000000-99", true},
      {"S001-P002.att.recovering", true},
      // A writer's temporary name.
      {".S001-P002.price.0A1B2C3D.tmp", true},
      // Names a page makes up, near ours but not ours.
      {"S001-P002.x.tree", false}, {"S001-P002.treex", false}, {"S001-P002.jsonp", false},
      {"S001-P002.tree.damaged-2026", false}, {"S001-P002.tree.damaged-20260101000000-1", false},
      {"S001-P002.tree.damaged-20260101000000-100", false}, {"S001-P002.tree.damaged-2026010100000x", false},
      {"S001-P002.tree.recoveringx", false}, {"S001-P002.tree.damaged-", false},
      {"S001-P002.tmp", false}, {"S001-P002.price.0A1B2C3D.tmp", false},
      // Another package's tree is not this package's.
      {"S001-P003.tree", false},
      {".", false}, {"", false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(isProgramsOwnDataFile(kKey, c.name), c.own) << c.name;
}

}  // namespace
