#include <gtest/gtest.h>

#include "core/dm.h"
#include "core/program_folder.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using quenby::DM;

class DataModule : public ::testing::Test {
 protected:
  void SetUp() override { quenby::resetDM(); }
  void TearDown() override { quenby::resetDM(); }
};

TEST_F(DataModule, ResetAndSnapshot) {
  DM.token = "t";
  DM.totalSize = 300;
  quenby::TDM copy = quenby::DMSnapshot();
  EXPECT_EQ(copy.token, "t");
  quenby::resetDM();
  EXPECT_EQ(DM.token, "");
  EXPECT_EQ(DM.totalSize, 0);
}

TEST(SoapAddresses, ServerBaseIsTheTextBeforeServices) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://h:8443/ctx/services/tenderFile?wsdl", "https://h:8443/ctx"},
      {"http://h/services/a/services/b", "http://h"},
      {"http://h/ctx/tenderFile?wsdl", ""},
      {"", ""},
  };
  for (auto [url, base] : cases) EXPECT_EQ(quenby::serverBaseFromServiceUrl(url), base) << url;
  EXPECT_EQ(quenby::tenderFileServiceUrl("http://h:1"), "http://h:1/services/tenderFile?wsdl");
  EXPECT_EQ(quenby::clientLoginServiceUrl("http://h:1"), "http://h:1/services/clientLoginService?wsdl");
}

TEST(ProgramFolder, ExecutableFolderUnlessOverridden) {
  EXPECT_TRUE(fs::exists(quenby::programFolder() / "core_dm_test"));
  quenby::setProgramFolderOverride("/some/where");
  EXPECT_EQ(quenby::programFolder(), fs::path("/some/where"));
  quenby::setProgramFolderOverride(std::nullopt);
  EXPECT_TRUE(fs::exists(quenby::programFolder() / "core_dm_test"));
}

}  // namespace
