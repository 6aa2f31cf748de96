// The settings window's rules: what it shows, what it saves, what it refuses.
#include "core/settings_controller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/logger.h"
#include "common/text.h"
#include "common/user_message.h"
#include "support/login_fakes.h"
#include "support/testutil.h"
#include "support/tiny_disk.h"

using namespace quenby;

namespace {

// The members are built in the order they are declared, so the controller c gets a ready fake UI,
// ready paths, a registry backed by a JSON file in the program folder, and the executable path,
// which serves as the registry value name.
class Settings : public ::testing::Test {
 protected:
  testutil::TempDir program, home;
  RegistryStore registry{program / "registry.json"};
  loginfake::FakeUi ui;
  const std::string exe = (program / "Quenby").string();
  ProgramPaths paths{program.path()};
  SettingsController c{ui, paths, registry, exe};
  // Holds the caller's HOME so that TearDown can put it back.
  std::string savedHome;

  // The user's documents folder is "文档", as a Chinese desktop names it.
  void SetUp() override {
    if (const char* h = getenv("HOME")) savedHome = h;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    std::filesystem::create_directories(home / ".config");
    // This file points the documents folder at $HOME/文档, so the default bid folder becomes
    // home/文档/标书目录.
    testutil::writeFile(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n");
  }
  void TearDown() override {
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
};

TEST_F(Settings, WithoutConfigTheDefaultFolderIsMadeAndShown) {
  SettingsState s = c.FormShow();
  EXPECT_EQ(s.folder, (home / "文档" / "标书目录").string());
  EXPECT_TRUE(std::filesystem::is_directory(s.folder));
  EXPECT_FALSE(s.delOld);
  EXPECT_FALSE(s.ignoreCertErrors);
  EXPECT_FALSE(s.compat.runAsAdmin);
  EXPECT_FALSE(std::filesystem::exists(program / "PathConfig.cfg")) << "showing saves nothing";
}

TEST_F(Settings, StoredSettingsAreShownAndAMissingFolderIsReplacedOnlyInTheWindow) {
  std::filesystem::create_directories(home / "bids");
  // PathConfig.cfg holds three CRLF lines: the bid folder, the delete-old switch and the
  // ignore-certificate-errors switch.
  testutil::writeFile(program / "PathConfig.cfg", (home / "bids").string() + "\r\ntrue\r\ntrue\r\n");
  // The flags after the leading "~" are read as runAsAdmin, overrideDpi and DPI item 2.
  registry.writeString(kCompatLayersKey, exe, "~  RUNASADMIN GDIDPISCALING DPIUNAWARE");
  SettingsState s = c.FormShow();
  EXPECT_EQ(s.folder, (home / "bids").string());
  EXPECT_TRUE(s.delOld);
  EXPECT_TRUE(s.ignoreCertErrors);
  EXPECT_TRUE(s.compat.runAsAdmin);
  EXPECT_TRUE(s.compat.overrideDpi);
  EXPECT_EQ(s.compat.dpiItem, 2);

  // The stored folder does not exist, so the window shows the default folder while the file stays
  // exactly as it was.
  const std::string stored = "/gone/folder\r\nfalse\r\n";
  testutil::writeFile(program / "PathConfig.cfg", stored);
  s = c.FormShow();
  EXPECT_EQ(s.folder, (home / "文档" / "标书目录").string());
  EXPECT_EQ(testutil::readFile(program / "PathConfig.cfg"), stored);
}

TEST_F(Settings, SavingWritesTheFileAndTheRegistryAndAsksForARestart) {
  SettingsState s = c.FormShow();
  s.ignoreCertErrors = true;
  s.compat.runAsAdmin = true;
  ASSERT_TRUE(c.Button1Click(s));
  // The file is written in CP936, so it is converted back to UTF-8 before being compared with the
  // folder.
  auto r = testutil::run("iconv -f CP936 -t UTF-8 " + testutil::shellQuote((program / "PathConfig.cfg").string()));
  EXPECT_EQ(r.output, s.folder + "\r\nfalse\r\ntrue\r\n");
  EXPECT_EQ(paths.bidDocumentRoot, s.folder);
  // With only runAsAdmin ticked, the value is "~" followed by two spaces and then RUNASADMIN.
  EXPECT_EQ(registry.readString(kCompatLayersKey, exe), "~  RUNASADMIN");
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"请重启程序使配置信息生效！"});

  // No option: the value goes.
  s.compat = {};
  ASSERT_TRUE(c.Button1Click(s));
  // Once every compat option is cleared, the registry value is removed, and readString returns an
  // empty optional.
  EXPECT_FALSE(registry.readString(kCompatLayersKey, exe));
}

TEST_F(Settings, AFolderTheCodePageCannotHoldIsRefused) {
  testutil::writeFile(program / "PathConfig.cfg", "/old\r\nfalse\r\nfalse\r\n");
  SettingsState s;
  // The emoji has no CP936 encoding, so saving is refused: the file, bidDocumentRoot and the
  // registry are all left unchanged.
  s.folder = (home / "bids-😀").string();
  EXPECT_FALSE(c.Button1Click(s));
  EXPECT_EQ(ui.texts(), std::vector<std::string>{std::string(kUnstorableFolderMessage)});
  EXPECT_EQ(testutil::readFile(program / "PathConfig.cfg"), "/old\r\nfalse\r\nfalse\r\n");
  EXPECT_EQ(paths.bidDocumentRoot, "");
  // The recorded texts are cleared so that the next check sees only the message about the empty
  // folder.
  ui.shown.clear();
  s.folder.clear();
  EXPECT_FALSE(c.Button1Click(s));
  EXPECT_EQ(ui.texts(), std::vector<std::string>{std::string(kNoFolderMessage)});
}

TEST_F(Settings, AFileThatCannotBeWrittenIsSaidInOurWordsAndNothingChanges) {
  // A folder where the settings file goes: the system's reason and path stay in the log.
  std::filesystem::create_directories(program / "PathConfig.cfg" / "inside");
  common::Logger log(program.path());
  common::ProgramLogScope installed(log);
  SettingsState s;
  s.folder = (home / "bids").string();
  EXPECT_FALSE(c.Button1Click(s));
  EXPECT_EQ(ui.texts(), std::vector<std::string>{std::string(common::kFailureMessage)});
  EXPECT_EQ(paths.bidDocumentRoot, "");
  EXPECT_TRUE(std::filesystem::is_directory(program / "PathConfig.cfg" / "inside"));
  std::string logged;
  for (const auto& e : std::filesystem::recursive_directory_iterator(program / "log"))
    if (e.is_regular_file()) logged += testutil::readFile(e.path());
  EXPECT_NE(logged.find("---error:"), std::string::npos) << logged;
  EXPECT_NE(logged.find("PathConfig.cfg"), std::string::npos) << logged;
}

}  // namespace

// The login window's "忽略证书错误" is this window's switch: written into "PathConfig.cfg" when
// there is one (its other lines byte for byte), else kept for the run, and then offered ticked
// by the settings window of the first start, so that saving keeps it.
TEST_F(Settings, TheLoginWindowsCertificateChoiceIsTheSameSwitch) {
  // With no PathConfig.cfg present, a choice made at login can only be kept for this run.
  CertificateSwitch certificates(program.path());
  // Passing the switch lets FormShow offer its value and lets Button1Click save it into the new
  // file.
  SettingsController withSwitch{ui, paths, registry, exe, &certificates};
  EXPECT_FALSE(certificates.ignored());
  EXPECT_EQ(certificates.choose(true), CertificateSwitch::Kept::ForThisRun);
  EXPECT_TRUE(certificates.ignored());
  EXPECT_FALSE(std::filesystem::exists(program / "PathConfig.cfg"));
  SettingsState s = withSwitch.FormShow();
  EXPECT_TRUE(s.ignoreCertErrors);
  ASSERT_TRUE(withSwitch.Button1Click(s));
  EXPECT_EQ(testutil::readFile(program / "PathConfig.cfg"), common::utf8ToAnsi(s.folder) + "\r\nfalse\r\ntrue\r\n");

  const std::string folder = common::utf8ToAnsi("/home/u/标书");
  struct Case {
    std::string before;
    bool ignore;
    std::string after;
  } cases[] = {
      {folder + "\r\ntrue\r\nfalse\r\n", true, folder + "\r\ntrue\r\ntrue\r\n"},
      {folder + "\r\ntrue\r\ntrue\r\n", false, folder + "\r\ntrue\r\nfalse\r\n"},
      {folder + "\r\n", true, folder + "\r\n\r\ntrue\r\n"},  // a short file is filled up
      {folder + "\nfalse\nfalse", true, folder + "\r\nfalse\r\ntrue\r\n"},
      {folder + "\r\nfalse\r\ntrue\r\nmore\r\n", false, folder + "\r\nfalse\r\nfalse\r\nmore\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testutil::shellQuote(common::ansiToUtf8(k.before)));
    testutil::writeFile(program / "PathConfig.cfg", k.before);
    // Each case builds a fresh switch, so no choice kept only for the run carries over from the
    // previous case.
    CertificateSwitch fresh(program.path());
    EXPECT_EQ(fresh.choose(k.ignore), CertificateSwitch::Kept::InPathConfig);
    EXPECT_EQ(testutil::readFile(program / "PathConfig.cfg"), k.after);
    EXPECT_EQ(fresh.ignored(), k.ignore);
    EXPECT_FALSE(fresh.chosenForThisRun());
  }

  // A folder where the file should be is left alone: the choice holds for the run.
  std::filesystem::remove(program / "PathConfig.cfg");
  std::filesystem::create_directory(program / "PathConfig.cfg");
  CertificateSwitch blocked(program.path());
  // The directory standing in the file's place is left untouched, and the choice still holds for
  // the run.
  EXPECT_EQ(blocked.choose(true), CertificateSwitch::Kept::ForThisRun);
  EXPECT_TRUE(blocked.ignored());
  EXPECT_TRUE(std::filesystem::is_directory(program / "PathConfig.cfg"));
}

// A choice that "PathConfig.cfg" cannot take (its disk is full) holds for the run whichever way
// it goes: turned off at login it is off, though the file still says on; the file stays whole.
TEST(CertificateSwitchOnAFullDisk, TheChoiceHoldsForTheRunEitherWay) {
  // TinyDisk supplies a small filesystem that can be filled up; the check is skipped when that
  // filesystem cannot be set up.
  testsupport::TinyDisk disk;
  if (!disk.ready()) GTEST_SKIP() << disk.why();
  const std::filesystem::path config = disk.path() / "PathConfig.cfg";
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore);
    // The stored third line is the opposite of the choice made below, so the run's value and the
    // file's value differ.
    const std::string stored = std::string("/home/u/bids\r\nfalse\r\n") + (ignore ? "false" : "true") + "\r\n";
    std::filesystem::remove_all(disk.path() / "filler");
    testutil::writeFile(config, stored);
    {
      std::ofstream filler(disk.path() / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      // Writes 4096-byte blocks until a write fails, so there is no room left to rewrite the
      // settings file.
      while (filler.write(block.data(), block.size())) {
      }
    }
    CertificateSwitch certificates(disk.path());
    // The switch reads the file when it is built, so it starts at the stored value.
    EXPECT_EQ(certificates.ignored(), !ignore);
    std::string error;
    // The failed write fills in the error text, and the choice is kept only for the run.
    EXPECT_EQ(certificates.choose(ignore, &error), CertificateSwitch::Kept::ForThisRun);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(certificates.ignored(), ignore);
    // chosenForThisRun reports true only in the pass where ignoring was turned on.
    EXPECT_EQ(certificates.chosenForThisRun(), ignore);
    EXPECT_EQ(testutil::readFile(config), stored);
  }
}
