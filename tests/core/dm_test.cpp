#include <gtest/gtest.h>

#include <ctime>

#include "common/datetime.h"
#include "common/logger.h"
#include "core/dm.h"
#include "core/program_folder.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using quenby::DM;

class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "CST-8", 1);
    tzset();
    quenby::resetDM();
    DM.gAppPath = dir.path().string();
  }
  void TearDown() override {
    common::resetClock();
    quenby::resetDM();
  }
  void setTime(std::chrono::system_clock::time_point t) {
    common::setClock([t] { return t; });
  }
  testutil::TempDir dir;
};

TEST_F(DataModule, CreationMakesDataFolderAndDatasetFile) {
  testutil::TempDir app;
  DM.isHttps = true;
  DM.gSupplierId = "old";
  DM.DataModuleCreate(app.path() / "");  // a trailing slash is dropped
  EXPECT_FALSE(DM.isHttps);
  EXPECT_EQ(DM.gSupplierId, "");
  EXPECT_EQ(DM.gAppPath, app.path().string());
  EXPECT_EQ(DM.gClientXML, (app / "data/initdataset.xml").string());

  const std::string xml = testutil::readFile(DM.gClientXML);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\r\n"
                      "<FIELD attrname=\"packageDetailId\" fieldtype=\"string.uni\" WIDTH=\"64\"/>\r\n",
                      0),
            0u);
  EXPECT_NE(xml.find("\r\n<FIELD attrname=\"price\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"19\"/>\r\n"
                     "<FIELD attrname=\"total\" fieldtype=\"fixed\" DECIMALS=\"4\" WIDTH=\"19\"/>\r\n"
                     "<FIELD attrname=\"remark\" fieldtype=\"string.uni\" WIDTH=\"1024\"/>\r\n"
                     "</FIELDS></METADATA><ROWDATA></ROWDATA></DATAPACKET>\r\n"),
            std::string::npos);
  size_t lines = 0;
  for (char c : xml) lines += c == '\n';
  EXPECT_EQ(lines, 21u);

  // An existing file is replaced.
  testutil::writeFile(DM.gClientXML, "stale");
  DM.DataModuleCreate(app.path());
  EXPECT_EQ(testutil::readFile(DM.gClientXML), xml);
}

TEST_F(DataModule, FailedDatasetWriteIsLoggedAndCreationGoesOn) {
  testutil::TempDir app;
  fs::create_directories(app / "data/initdataset.xml");  // a folder in the file's place
  setTime(testutil::localTime(2024, 2, 29, 12, 0, 0, 0));
  common::Logger logger(app.path());
  common::ProgramLogScope installed(logger);
  EXPECT_NO_THROW(DM.DataModuleCreate(app.path()));
  EXPECT_EQ(DM.gAppPath, app.path().string());
  const std::string log = testutil::readFile(app / "log/202402/20240229.txt");
  EXPECT_EQ(log.rfind("2024-02-29 12:00:00000---error:", 0), 0u) << log;
}

TEST_F(DataModule, ResetAndSnapshot) {
  DM.token = "t";
  DM.totalSize = 300;
  DM.gDelOld = true;
  quenby::TDM copy = quenby::DMSnapshot();
  EXPECT_EQ(copy.token, "t");
  quenby::resetDM();
  EXPECT_EQ(DM.token, "");
  EXPECT_EQ(DM.totalSize, 0);
  EXPECT_FALSE(DM.gDelOld);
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
