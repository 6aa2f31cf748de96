/*
 * Checks how start-up reads and mends PathConfig.cfg, and the order in which runProgram calls the
 * steps handed to it. The reading helpers take the certificate switch from the third line, split
 * lines the way a string list does, and tell a damaged file from one that is merely short.
 * mendPathConfig renames a damaged file with a timestamp suffix and writes the defaults in its
 * place. Recorder builds StartupSteps whose callbacks log their names, so each startup case
 * compares the whole sequence, including whether the data folder exists before the login window
 * and whether a browser sub-process stops early.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "core/damaged_file.h"
#include "core/program_paths.h"
#include "core/settings_files.h"
#include "core/startup.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

TEST(PathConfig, ThirdLineDecidesTheCertificateSwitch) {
  testutil::TempDir dir;
  const fs::path cfg = dir / "PathConfig.cfg";
  // A missing file gives nullopt, which leaves the certificate choice at the framework default.
  EXPECT_EQ(quenby::readIgnoreCertErrorsSetting(cfg), std::nullopt);  // missing
  // Fewer than three lines gives nullopt. A third line counts as true only when it is exactly
  // "true", after any UTF-8 mark has been dropped and with either line ending; any other third
  // line reads as false.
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
  // "\r\n", "\r" and "\n" each end a line, and a final line end adds no empty line, so "a\r\n\r\n"
  // splits into "a" and "".
  EXPECT_EQ(quenby::splitTextLines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(quenby::splitTextLines("a\r\n\r\n"), (V{"a", ""}));
  EXPECT_EQ(quenby::splitTextLines(""), V{});
}

TEST(PathConfig, DamageIsToldApartFromAShortFile) {
  testutil::TempDir dir;
  const fs::path cfg = dir / "PathConfig.cfg";
  // A value is returned only for a damaged file; a missing file gives nullopt because the folder
  // is asked for later.
  EXPECT_EQ(quenby::pathConfigDamage(dir.path()), std::nullopt);  // missing: asked for later
  const std::string folder = dir.path().string();
  // A usable first line is an absolute path in CP936, or in UTF-8 after the mark. A path with no
  // line end passes only when a folder of that name exists. Text cut inside a character, control
  // bytes, an empty first line, a relative path and unrelated formats all count as damage.
  const std::pair<std::string, bool> cases[] = {
      {"/docs\r\nfalse\r\nfalse\r\n", false},
      {"/docs\r\n", false},
      {"/docs\r\nfa", false},                 // a cut switch only reads false
      {"/docs\r\nfalse\r\nTrue\r\n", false},  // the original's own odd case
      {folder, false},                        // no line end, but a folder of that name
      {common::utf8ToAnsi("/投标/标书\r\n"), false},
      {"\xEF\xBB\xBF/投标/标书\r\nfalse\r\ntrue\r\n", false},  // UTF-8 after its mark
      {"\xEF\xBB\xBF/docs\xB1\xEA\r\n", true},
      {"", true},
      {"/docs", true},                                        // cut short: no line end, no such folder
      {common::utf8ToAnsi("/投标/标书").substr(0, 8), true},  // cut inside a character
      {std::string("/docs\0\x01\x02\r\n", 9), true},
      {"\x81\x30/docs\r\n", true},  // no CP936 character
      {"\r\nfalse\r\nfalse\r\n", true},
      {"docs\r\nfalse\r\n", true},
      {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", true},
      {"{\"data\":[]}", true},
  };
  for (const auto& [bytes, damaged] : cases) {
    testutil::writeFile(cfg, bytes);
    EXPECT_EQ(quenby::pathConfigDamage(dir.path()).has_value(), damaged) << testutil::shellQuote(bytes);
  }
  fs::remove(cfg);
  // A directory at the path counts as damage, yet reading the switch from it still gives nullopt
  // instead of throwing.
  fs::create_directory(cfg);
  EXPECT_TRUE(quenby::pathConfigDamage(dir.path()).has_value());
  // Read as no file, not thrown out of.
  EXPECT_EQ(quenby::readIgnoreCertErrorsSetting(cfg), std::nullopt);
}

TEST(PathConfig, ADamagedOneIsKeptAsideAndTheDefaultsWritten) {
  testutil::TempDir dir;
  const fs::path program = dir / "program";
  const fs::path defaults = dir / "文档" / "标书目录";
  fs::create_directories(program / "PathConfig.cfg" / "inside");
  const common::LocalTime at{2024, 5, 20, 9, 30, 0, 0};

  // Here the damaged entry is a directory, and it is moved aside together with its contents.
  std::optional<std::string> notice = quenby::mendPathConfig(program, at, defaults.string());

  // The suffix is the time from at written as yyyyMMddHHmmss, so 2024-05-20 09:30:00 becomes
  // 20240520093000.
  const fs::path aside = program / "PathConfig.cfg.damaged-20240520093000";
  ASSERT_TRUE(notice);
  EXPECT_EQ(*notice, "程序设置文件“" + (program / "PathConfig.cfg").string() +
                         "”已损坏，无法读取。原文件已改名为“PathConfig.cfg.damaged-20240520093000”保留。"
                         "程序使用默认设置，投标文件存放路径为“" +
                         defaults.string() + "”，可在“系统设置”中修改。");
  EXPECT_TRUE(fs::is_directory(aside / "inside"));
  EXPECT_TRUE(fs::is_directory(defaults));
  // The defaults are the ANSI folder followed by two "false" lines, each ending in CRLF.
  EXPECT_EQ(testutil::readFile(program / "PathConfig.cfg"),
            common::utf8ToAnsi(defaults.string() + "\r\nfalse\r\nfalse\r\n"));
  // Once the file has been mended it reads as undamaged, so a second call gives no notice.
  EXPECT_EQ(quenby::mendPathConfig(program, at, defaults.string()), std::nullopt);

  // Damaged again within the same second: the first one kept is not written over.
  testutil::writeFile(program / "PathConfig.cfg", "");
  EXPECT_NE(quenby::mendPathConfig(program, at, defaults.string()), std::nullopt);
  EXPECT_TRUE(fs::is_directory(aside / "inside"));
  // The name already taken in this second gets "-2" added, so the empty file goes there.
  EXPECT_EQ(testutil::readFile(program / "PathConfig.cfg.damaged-20240520093000-2"), "");
}

// Records the order in which the program's steps run.
struct Recorder {
  std::vector<std::string> calls;
  bool subProcess = false;
  quenby::LoginOutcome outcome = quenby::LoginOutcome::Ok;
  fs::path app;

  // Each callback logs its name. startBrowserProcess returns subProcess, and showLoginWindow
  // returns outcome, so a single Recorder can drive each path through runProgram.
  quenby::StartupSteps steps() {
    quenby::StartupSteps s;
    s.createBrowserApp = [this] { calls.push_back("createBrowserApp"); };
    s.setIgnoreCertificateErrors = [this](bool v) { calls.push_back(v ? "ignoreCert=true" : "ignoreCert=false"); };
    s.startBrowserProcess = [this] {
      calls.push_back("startBrowserProcess");
      return subProcess;
    };
    s.initApplication = [this](std::string_view title) { calls.push_back("initApplication " + std::string(title)); };
    // Only the first 18 bytes are kept, so the record does not depend on the temporary path inside
    // the message.
    s.showMessage = [this](const std::string& text) { calls.push_back("showMessage " + text.substr(0, 18)); };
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
  // A third line of "true" makes setIgnoreCertificateErrors run before the browser process starts,
  // and the login window is freed before the main window runs.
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
  // With no PathConfig.cfg, setIgnoreCertificateErrors is never called. A cancelled login skips
  // both main-window steps, but the data folder is still made.
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"createBrowserApp", "startBrowserProcess",
                                      "initApplication 政府采购供应商投标文件编辑客户端", "createLoginWindow(data)",
                                      "showLoginWindow", "freeLoginWindow", "freeBrowserApp"}));
}

TEST(Startup, ADamagedPathConfigIsToldOnceTheApplicationIsThere) {
  testutil::TempDir app;
  // The user's documents folder, where the default bid folder is made.
  const char* savedConfig = getenv("XDG_CONFIG_HOME");
  const std::string restore = savedConfig ? savedConfig : "";
  testutil::writeFile(app / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (app / "docs").string() + "\"\n");
  setenv("XDG_CONFIG_HOME", (app / "config").c_str(), 1);
  // The explicit length keeps the leading NUL bytes, which the plain const char* constructor would
  // stop at; those bytes make the file damaged.
  testutil::writeFile(app / "PathConfig.cfg", std::string("\0\0\0\0/docs\r\nfalse\r\ntrue\r\n", 21));
  Recorder r;
  r.app = app.path();
  r.outcome = quenby::LoginOutcome::Cancelled;
  quenby::runProgram(r.steps(), quenby::ProgramPaths(app.path()));
  // Its third line decides nothing; "程序设置文件" is 18 bytes.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"createBrowserApp", "startBrowserProcess",
                                               "initApplication 政府采购供应商投标文件编辑客户端",
                                               "showMessage 程序设置文件", "createLoginWindow(data)", "showLoginWindow",
                                               "freeLoginWindow", "freeBrowserApp"}));
  // runProgram mended the file, so it no longer reads as damaged, and the default bid folder was
  // made under the documents folder that XDG_CONFIG_HOME points to.
  EXPECT_FALSE(quenby::pathConfigDamage(app.path()));
  EXPECT_TRUE(fs::is_directory(app / "docs" / "标书目录"));
  // Puts XDG_CONFIG_HOME back to its earlier state, or removes it when it was not set.
  if (savedConfig)
    setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(Startup, BrowserSubProcessCreatesNothingAndWritesNoFile) {
  testutil::TempDir app;
  testutil::writeFile(app / "PathConfig.cfg", "/docs\r\nfalse\r\nfalse\r\n");
  Recorder r;
  r.app = app.path();
  r.subProcess = true;
  quenby::runProgram(r.steps(), quenby::ProgramPaths(app.path()));
  // Once startBrowserProcess reports a sub-process, only freeBrowserApp follows, so no data folder
  // or log folder is created.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"createBrowserApp", "ignoreCert=false", "startBrowserProcess",
                                               "freeBrowserApp"}));
  EXPECT_FALSE(fs::exists(app / "data"));
  EXPECT_FALSE(fs::exists(app / "log"));
}

}  // namespace
