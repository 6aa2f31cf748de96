/*
 * Checks that resetDM clears the shared DM module while a DMSnapshot copy keeps its values. It
 * also checks that programFolder gives the test executable's folder unless an override is set.
 */
#include <gtest/gtest.h>

#include "core/dm.h"
#include "core/program_folder.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using quenby::DM;

class DataModule : public ::testing::Test {
 protected:
  // DM is global, so every test starts and ends from a reset.
  void SetUp() override { quenby::resetDM(); }
  void TearDown() override { quenby::resetDM(); }
};

TEST_F(DataModule, ResetAndSnapshot) {
  DM.gAppPath = "t";
  quenby::TDM copy = quenby::DMSnapshot();
  EXPECT_EQ(copy.gAppPath, "t");
  quenby::resetDM();
  EXPECT_EQ(DM.gAppPath, "");
}

TEST(ProgramFolder, ExecutableFolderUnlessOverridden) {
  EXPECT_TRUE(fs::exists(quenby::programFolder() / "core_dm_test"));
  quenby::setProgramFolderOverride("/some/where");
  EXPECT_EQ(quenby::programFolder(), fs::path("/some/where"));
  quenby::setProgramFolderOverride(std::nullopt);
  EXPECT_TRUE(fs::exists(quenby::programFolder() / "core_dm_test"));
}

}  // namespace
