#include <gtest/gtest.h>

#include "core/program_paths.h"
#include "core/startup.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(PathConfig, ThirdLineDecidesTheCertificateSwitch) {
  testutil::TempDir dir;
  const fs::path cfg = dir / "PathConfig.cfg";
  EXPECT_EQ(quenby::readIgnoreCertErrorsSetting(cfg), std::nullopt);  // missing
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"", std::nullopt},
      {"/docs\r\nfalse\r\n", std::nullopt},  // two lines: framework default
      {"/docs\r\nfalse\r\ntrue\r\n", true},
      {"/docs\r\nfalse\r\ntrue", true},
      {"/docs\nfalse\ntrue\n", true},
      {"\xEF\xBB\xBF/docs\r\nfalse\r\ntrue\r\n", true},
      {"/docs\r\nfalse\r\nTrue\r\n", false},   // case matters
      {"/docs\r\nfalse\r\ntrue \r\n", false},  // no trimming
      {"/docs\r\nfalse\r\n\r\n", false},
  };
  for (auto [text, expected] : cases) {
    testutil::writeFile(cfg, text);
    EXPECT_EQ(quenby::readIgnoreCertErrorsSetting(cfg), expected) << testutil::shellQuote(text);
  }
}

TEST(PathConfig, LinesSplitLikeAStringList) {
  using V = std::vector<std::string>;
  EXPECT_EQ(quenby::splitTextLines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(quenby::splitTextLines("a\r\n\r\n"), (V{"a", ""}));
  EXPECT_EQ(quenby::splitTextLines(""), V{});
}

// Records the order in which the program's steps run.
struct Recorder {
  std::vector<std::string> calls;
  bool subProcess = false;
  quenby::LoginOutcome outcome = quenby::LoginOutcome::Ok;
  fs::path app;

  quenby::StartupSteps steps() {
    quenby::StartupSteps s;
    s.createBrowserApp = [this] { calls.push_back("createBrowserApp"); };
    s.setIgnoreCertificateErrors = [this](bool v) { calls.push_back(v ? "ignoreCert=true" : "ignoreCert=false"); };
    s.startBrowserProcess = [this] {
      calls.push_back("startBrowserProcess");
      return subProcess;
    };
    s.initApplication = [this](std::string_view title) { calls.push_back("initApplication " + std::string(title)); };
    s.createLoginWindow = [this] {
      // The data folder exists before the login window.
      const bool created = fs::exists(app / "data/initdataset.xml");
      calls.push_back(created ? "createLoginWindow(data)" : "createLoginWindow(no data)");
    };
    s.showLoginWindow = [this] {
      calls.push_back("showLoginWindow");
      return outcome;
    };
    s.freeLoginWindow = [this] { calls.push_back("freeLoginWindow"); };
    s.runMainWindow = [this] { calls.push_back("runMainWindow"); };
    s.freeMainWindow = [this] { calls.push_back("freeMainWindow"); };
    s.freeBrowserApp = [this] { calls.push_back("freeBrowserApp"); };
    return s;
  }
};

TEST(Startup, SuccessfulLoginRunsTheMainWindow) {
  testutil::TempDir app;
  testutil::writeFile(app / "PathConfig.cfg", "/docs\r\nfalse\r\ntrue\r\n");
  Recorder r;
  r.app = app.path();
  EXPECT_EQ(quenby::runProgram(r.steps(), quenby::ProgramPaths(app.path())), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"createBrowserApp", "ignoreCert=true", "startBrowserProcess",
                                               "initApplication 政府采购供应商投标文件编辑客户端",
                                               "createLoginWindow(data)", "showLoginWindow", "freeLoginWindow",
                                               "runMainWindow", "freeMainWindow", "freeBrowserApp"}));
  EXPECT_TRUE(fs::exists(app / "data/initdataset.xml"));
}

TEST(Startup, CancelledLoginNeverShowsTheMainWindow) {
  testutil::TempDir app;
  Recorder r;
  r.app = app.path();
  r.outcome = quenby::LoginOutcome::Cancelled;
  quenby::runProgram(r.steps(), quenby::ProgramPaths(app.path()));
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"createBrowserApp", "startBrowserProcess",
                                      "initApplication 政府采购供应商投标文件编辑客户端", "createLoginWindow(data)",
                                      "showLoginWindow", "freeLoginWindow", "freeBrowserApp"}));
}

TEST(Startup, BrowserSubProcessCreatesNothingAndWritesNoFile) {
  testutil::TempDir app;
  testutil::writeFile(app / "PathConfig.cfg", "/docs\r\nfalse\r\nfalse\r\n");
  Recorder r;
  r.app = app.path();
  r.subProcess = true;
  quenby::runProgram(r.steps(), quenby::ProgramPaths(app.path()));
  EXPECT_EQ(r.calls, (std::vector<std::string>{"createBrowserApp", "ignoreCert=false", "startBrowserProcess",
                                               "freeBrowserApp"}));
  EXPECT_FALSE(fs::exists(app / "data"));
  EXPECT_FALSE(fs::exists(app / "log"));
}

}  // namespace
