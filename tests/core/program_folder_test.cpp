/*
 * Checks that programFolder() is the folder holding the running test executable, that an override
 * replaces it, and that passing std::nullopt brings it back.
 */
#include <gtest/gtest.h>

#include "core/program_folder.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
TEST(ProgramFolder, ExecutableFolderUnlessOverridden) {
  EXPECT_TRUE(fs::exists(quenby::programFolder() / "core_program_folder_test"));
  quenby::setProgramFolderOverride("/some/where");
  EXPECT_EQ(quenby::programFolder(), fs::path("/some/where"));
  quenby::setProgramFolderOverride(std::nullopt);
  EXPECT_TRUE(fs::exists(quenby::programFolder() / "core_program_folder_test"));
}

}  // namespace
