// The login window's rules that need no server: the version number, the delimited split,
// the web-login argument, the compatibility values and the settings files.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "common/text.h"
#include "core/compat_flags.h"
#include "core/delimited_text.h"
#include "core/login_controller.h"
#include "core/service_list.h"
#include "core/settings_files.h"
#include "core/version_check.h"
#include "core/web_login_arg.h"
#include "platform/instance_lock.h"
#include "support/testutil.h"

using namespace quenby;

// The cases join the third and fourth blank- or dot-separated parts into one decimal P and expect
// P times 10000 rounded up: 47.27 gives 472700, and 47.27012 gives 472701.2, rounded up to 472702.
// A "_" at the fourth part's second to fourth character cuts the part there (28_1 keeps 28, giving
// 472800). A "_" at its first, fifth or sixth character leaves only the third part (2701_ gives
// 470000).
TEST(ServerVersion, NumberFromTheVersionText) {
  struct Case {
    const char* version;
    // Empty where the text yields no number; the twenty-digit case expects the result held at
    // 10^15 instead of overflowing.
    std::optional<std::int64_t> number;
  } cases[] = {
      {"VQN5.0.47.27", 472700},       // equal to ours: no upgrade
      {"VQN5.0.47.28_1", 472800},     // newer: upgrade prompt
      {"VQN5.0.47", 470000},          // three parts
      {"VQN5.0.47.12345_6", 470000},  // "_" at position 6
      {"VQN5.0.47.2701", 472701},     // no "_"
      {"VQN5.0.47.27012", 472702},    // ceiling, not rounding
      {"VQN5.0.47._1", 470000},       // "_" first
      {"VQN5.0.47.2_b", 472000},      // "_" at 2
      {"VQN5.0.47.270_1", 472700},    // "_" at 4
      {"VQN5.0.47.2701_", 470000},    // "_" at 5
      {"VQN5.0.47.27.99", 472700},    // parts beyond the fourth are not read
      {"VQN5 0.47.27", 472700},       // a blank separates too: parts VQN5, 0, 47, 27
      {"VQN5.0.-47.5", -475000},
      {"VQN5.0", std::nullopt},                                    // fewer than three parts
      {"VQN5.0.abc.1", std::nullopt},                              // not a number
      {"VQN5.0.\"47.5\".1", std::nullopt},                         // quotes group: P = 47.5.1
      {"VQN5.0.99999999999999999999.1", 1'000'000'000'000'000LL},  // held at the limit
  };
  // Streaming the version text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(serverVersionNumber(c.version), c.number) << c.version;
  // versionNumberOf takes P as text, so the exponent form 4.727e1 reads as 47.27 and gives 472700,
  // while a lone dot or a bare exponent yields nothing.
  EXPECT_EQ(versionNumberOf("4.727e1"), 472700);
  EXPECT_EQ(versionNumberOf("47."), 470000);
  EXPECT_EQ(versionNumberOf("."), std::nullopt);
  EXPECT_EQ(versionNumberOf("1e"), std::nullopt);
}

// Empty fields between or after delimiters are kept, blanks around a field are dropped, and double
// quotes group text holding the delimiter or blanks. A doubled quote inside them stands for one
// quote, and empty input yields no field rather than one empty field.
TEST(DelimitedText, SplitsAsAStringListDoes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitDelimitedText("a..b", '.'), (V{"a", "", "b"}));
  EXPECT_EQ(splitDelimitedText("a.", '.'), (V{"a", ""}));
  EXPECT_EQ(splitDelimitedText("  a , b  ", ','), (V{"a", "b"}));
  EXPECT_EQ(splitDelimitedText("\"x y\",z", ','), (V{"x y", "z"}));
  EXPECT_EQ(splitDelimitedText("\"say \"\"hi\"\"\"", ','), (V{"say \"hi\""}));
  EXPECT_EQ(splitDelimitedText("", ','), V{});
  // Multibyte text splits only at the delimiter, each character staying whole.
  EXPECT_EQ(splitDelimitedText("中文.版本", '.'), (V{"中文", "版本"}));
}

// The cases expect the prefix to match exactly, case and "?" included. The rest is split at "&"
// and each pair at its first "=", so loginId=a=b gives a=b, and values keep their percent signs.
// Only two pairs without blanks are usable; loginId and url then come from the pairs so named, so
// an unknown second pair leaves url empty. An unusable argument carries neither value.
TEST(WebLoginArgument, OnlyTheTwoPairFormIsUsed) {
  struct Case {
    std::string arg;
    bool prefixed, usable;
    // prefixed reports that the scheme prefix matched; usable reports that the pairs were
    // accepted.
    std::optional<std::string> loginId, url;
  } cases[] = {
      {"vqnv1://url-login/?loginId=L1&url=http://127.0.0.1:8080/ebid", true, true, "L1", "http://127.0.0.1:8080/ebid"},
      {"vqnv1://url-login/?url=http://h/ebid&loginId=L2", true, true, "L2", "http://h/ebid"},
      {"vqnv1://url-login/?loginId=a=b&url=%68ttp", true, true, "a=b", "%68ttp"},  // no decoding
      {"vqnv1://url-login/?loginId=&url=http://h", true, true, "", "http://h"},
      {"vqnv1://url-login/?loginId=L1&other=x", true, true, "L1", std::nullopt},
      {"vqnv1://url-login/?loginId=L1&url=http://h&x=1", true, false, std::nullopt, std::nullopt},
      {"vqnv1://url-login/?loginId=L 1&url=http://h", true, false, std::nullopt, std::nullopt},
      {"vqnv1://url-login/?loginId=L1", true, false, std::nullopt, std::nullopt},
      {"vqnv1://url-login/loginId=L1&url=http://h", false, false, std::nullopt, std::nullopt},
      {"VQNV1://url-login/?loginId=L1&url=http://h", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    WebLoginArg a = parseWebLoginArg(c.arg);
    EXPECT_EQ(a.prefixed, c.prefixed) << c.arg;
    EXPECT_EQ(a.usable, c.usable) << c.arg;
    EXPECT_EQ(a.loginId, c.loginId) << c.arg;
    EXPECT_EQ(a.url, c.url) << c.arg;
  }
}

TEST(CompatibilityValue, LoginAddsRunAsAdminAndSettingsWriteTheirForm) {
  testutil::TempDir dir;
  // The registry is held in a JSON file inside the temporary folder.
  RegistryStore reg(dir / "registry.json");
  const std::string exe = "/opt/quenby/Quenby";
  struct Force {
    // Empty means the value is absent before forceCompatLayer runs.
    std::optional<std::string> before;
    std::string after;
  } forces[] = {
      {std::nullopt, "RUNASADMIN GDIDPISCALING DPIUNAWARE"},
      {"  ", "RUNASADMIN GDIDPISCALING DPIUNAWARE"},
      {" ~ ", "RUNASADMIN GDIDPISCALING DPIUNAWARE"},
      {"~  HIGHDPIAWARE ", "~  HIGHDPIAWARE  RUNASADMIN"},  // the value read, untrimmed
      {"~  RUNASADMIN DPIUNAWARE", "~  RUNASADMIN DPIUNAWARE"},
  };
  for (const auto& f : forces) {
    // Deleting first makes each case start from its own before value, not the previous case's
    // result.
    reg.deleteValue(kCompatLayersKey, exe);
    if (f.before) reg.writeString(kCompatLayersKey, exe, *f.before);
    // An absent, blank or "~"-only value becomes the full three-layer form; any other value is
    // kept exactly as read and gets " RUNASADMIN" appended unless it already holds it.
    forceCompatLayer(reg, exe);
    EXPECT_EQ(reg.readString(kCompatLayersKey, exe), f.after) << f.before.value_or("(none)");
  }

  // The cases expect dpiItem 0, 1 and 2 to select HIGHDPIAWARE, DPIUNAWARE and GDIDPISCALING
  // DPIUNAWARE, each only while the second flag is set. A form that is not empty is "~", two
  // blanks and the layers.
  struct Flags {
    CompatibilityFlags flags;
    std::string value;
  } saves[] = {
      {{true, false, 0}, "~  RUNASADMIN"},
      {{true, true, 1}, "~  RUNASADMIN DPIUNAWARE"},
      {{false, true, 2}, "~  GDIDPISCALING DPIUNAWARE"},
      {{false, true, 0}, "~  HIGHDPIAWARE"},
      {{false, false, 2}, ""},
  };
  for (const auto& s : saves) {
    EXPECT_EQ(compatibilityValue(s.flags), s.value);
    saveCompatibilityFlags(reg, exe, s.flags);
    // An empty form removes the value instead of storing an empty string, so the read gives none.
    EXPECT_EQ(reg.readString(kCompatLayersKey, exe), s.value.empty() ? std::nullopt : std::optional(s.value));
    // With no value stored there is nothing to load back.
    if (s.value.empty()) continue;
    // Loading must restore all three flags; "~  RUNASADMIN" loads a dpiItem of 0 though no DPI
    // layer is stored.
    CompatibilityFlags back = loadCompatibilityFlags(reg, exe);
    EXPECT_EQ(back.runAsAdmin, s.flags.runAsAdmin) << s.value;
    EXPECT_EQ(back.overrideDpi, s.flags.overrideDpi) << s.value;
    EXPECT_EQ(back.dpiItem, s.flags.dpiItem) << s.value;
  }
  // "GDIDPISCALING DPIUNAWARE" wins over the "DPIUNAWARE" inside it.
  reg.writeString(kCompatLayersKey, exe, "DPIUNAWARE GDIDPISCALING DPIUNAWARE");
  EXPECT_EQ(loadCompatibilityFlags(reg, exe).dpiItem, 2);
  // No key: nothing chosen, and nothing is created by reading.
  RegistryStore empty(dir / "none.json");
  EXPECT_FALSE(loadCompatibilityFlags(empty, exe).runAsAdmin);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.json"));
}

TEST(SettingsFiles, LoginInfoReadsShortFilesAndKeepsItsLines) {
  testutil::TempDir dir;
  // Without Logininfo.ini there is no login info.
  EXPECT_FALSE(readLoginInfo(dir.path()));
  // With no file, storing an address writes all three CRLF lines, the first and third empty.
  storeLoginAddress(dir.path(), "http://127.0.0.1:8080/ebid");
  EXPECT_EQ(testutil::readFile(dir / "Logininfo.ini"), "\r\nhttp://127.0.0.1:8080/ebid\r\n\r\n");

  // A file shorter than three lines still reads, the missing lines coming back empty.
  testutil::writeFile(dir / "Logininfo.ini", common::utf8ToAnsi("张三"));  // one line, no line end
  auto info = readLoginInfo(dir.path());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->userName, "张三");
  EXPECT_EQ(info->serviceIp, "");
  EXPECT_EQ(info->mode, "");

  writeLoginInfo(dir.path(), {"张三", "http://h/ebid", "0"});
  EXPECT_EQ(testutil::readFile(dir / "Logininfo.ini"), common::utf8ToAnsi("张三\r\nhttp://h/ebid\r\n0\r\n"));
  // iconv checks that the bytes really are CP936, not merely whatever utf8ToAnsi produces.
  auto r = testutil::run("iconv -f CP936 -t UTF-8 " + testutil::shellQuote((dir / "Logininfo.ini").string()));
  EXPECT_EQ(r.output, "张三\r\nhttp://h/ebid\r\n0\r\n");
  // Storing into an existing file replaces only the second line, leaving name and mode as written.
  storeLoginAddress(dir.path(), "https://other/ebid");
  EXPECT_EQ(readLoginInfo(dir.path())->userName, "张三");
  EXPECT_EQ(readLoginInfo(dir.path())->serviceIp, "https://other/ebid");
  EXPECT_EQ(readLoginInfo(dir.path())->mode, "0");
}

TEST(SettingsFiles, UpdateUrlClientNumberAndPathConfig) {
  testutil::TempDir dir;
  // An empty second value gets no line, while an empty first value still takes its line, as the
  // next case shows.
  writeUpdateUrl(dir.path(), "http://h/quenby-setup.exe", "");
  EXPECT_EQ(testutil::readFile(dir / "update_url.ini"), "http://h/quenby-setup.exe\r\n");
  writeUpdateUrl(dir.path(), "", "abc");
  EXPECT_EQ(testutil::readFile(dir / "update_url.ini"), "\r\nabc\r\n");

  // Month, day and time are padded to two digits; the seventh field appears nowhere in the text.
  EXPECT_EQ(makeClientNumber(42, {2024, 5, 6, 7, 8, 9, 0}), "42-2024年05月06日 07时08分09秒");
  // ensureClientNumberFile returns true when it writes a new file; the pattern allows a one- to
  // six-digit number, the date and a closing CRLF.
  EXPECT_TRUE(ensureClientNumberFile(dir.path()));
  std::string first = testutil::readFile(dir / "random.ini");
  EXPECT_TRUE(std::regex_match(common::ansiToUtf8(first), std::regex("[0-9]{1,6}-[0-9]{4}年[0-9]{2}月[0-9]{2}日 "
                                                                     "[0-9]{2}时[0-9]{2}分[0-9]{2}秒\r\n")))
      << common::ansiToUtf8(first);
  // A second call finds the file, writes nothing and returns false.
  EXPECT_FALSE(ensureClientNumberFile(dir.path()));
  EXPECT_EQ(testutil::readFile(dir / "random.ini"), first) << "an existing client number is kept";

  EXPECT_FALSE(readPathConfig(dir.path()));
  // The fourth field, 3, is not written: the file holds the folder and two lines of true or false.
  writePathConfig(dir.path(), {"/home/用户/标书目录", true, false, 3});
  EXPECT_EQ(testutil::readFile(dir / "PathConfig.cfg"), common::utf8ToAnsi("/home/用户/标书目录\r\ntrue\r\nfalse\r\n"));
  auto c = readPathConfig(dir.path());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bidDocPath, "/home/用户/标书目录");
  EXPECT_TRUE(c->delOld);
  EXPECT_FALSE(c->ignoreCertErrors);
  // "True" does not count, while a last line without CRLF still does.
  testutil::writeFile(dir / "PathConfig.cfg", "/x\r\nTrue\r\ntrue");
  c = readPathConfig(dir.path());
  EXPECT_FALSE(c->delOld) << "only \"true\" exactly";
  EXPECT_TRUE(c->ignoreCertErrors);

  // A folder CP936 cannot hold is refused, and the file keeps what it had.
  EXPECT_THROW(writePathConfig(dir.path(), {"/home/😀/bids", false, false, 3}), UnrepresentableTextError);
  EXPECT_EQ(testutil::readFile(dir / "PathConfig.cfg"), "/x\r\nTrue\r\ntrue");
}

TEST(ServiceList, DownloadReplacesTheKeptListOnlyWhenItIsOne) {
  testutil::TempDir dir;
  int downloads = 0;
  std::string served;
  bool fail = false;
  // The downloader counts calls, checks the address it receives, and throws or returns served, so
  // each case picks its reply through served and fail.
  Downloader download = [&](const std::string& url) {
    ++downloads;
    EXPECT_EQ(url, "http://127.0.0.1:1/list.json");
    if (fail) throw std::runtime_error("no connection");
    return served;
  };
  // Without "ServicesUrl.json" nothing happens.
  auto load = loadServiceList(dir.path(), download);
  // Without ServicesUrl.json the downloader is never called and no failure is reported.
  EXPECT_EQ(downloads, 0);
  EXPECT_FALSE(load.services);
  EXPECT_FALSE(load.downloadFailed);

  // The address file has bytes ahead of its JSON, and the address must still be found.
  testutil::writeFile(dir / "ServicesUrl.json", "\xEF\xBB\xBF{\"servicesUrl\":\"http://127.0.0.1:1/list.json\"}");
  const std::string good =
      R"({"Services":[{"name":"平台一","url":"http://a/ebid"},{"name":"平台二","url":"http://b/ebid"}]})";
  served = good;
  load = loadServiceList(dir.path(), download);
  EXPECT_FALSE(load.downloadFailed);
  ASSERT_TRUE(load.services);
  EXPECT_EQ(*load.services, (std::vector<ServiceEntry>{{"平台一", "http://a/ebid"}, {"平台二", "http://b/ebid"}}));
  // A valid reply is kept byte for byte as QuenbyServices.json.
  EXPECT_EQ(testutil::readFile(dir / "QuenbyServices.json"), good);

  // An HTML page, a Services object instead of an array, and an empty reply each count as failed;
  // the kept file stays and its two services are still returned.
  for (std::string bad : {std::string("<html>503</html>"), std::string(R"({"Services":{}})"), std::string()}) {
    served = bad;
    load = loadServiceList(dir.path(), download);
    EXPECT_TRUE(load.downloadFailed) << bad;
    EXPECT_EQ(testutil::readFile(dir / "QuenbyServices.json"), good) << "a broken download replaced the list";
    ASSERT_TRUE(load.services);
    EXPECT_EQ(load.services->size(), 2u);
  }
  fail = true;
  // A throwing downloader is treated like a bad reply.
  load = loadServiceList(dir.path(), download);
  EXPECT_TRUE(load.downloadFailed);
  EXPECT_EQ(load.services->size(), 2u);

  // A failed download with no earlier list: nothing to show.
  std::filesystem::remove(dir / "QuenbyServices.json");
  load = loadServiceList(dir.path(), download);
  EXPECT_TRUE(load.downloadFailed);
  EXPECT_FALSE(load.services);
}

// A second start tells the terminal why it ends, and which lock another instance holds.
TEST(SingleInstance, ASecondStartSaysOnTheTerminalWhichLockIsHeld) {
  testutil::TempDir runtime;
  const std::string title = "政府采购供应商投标文件编辑客户端";
  // The lock is held in this process, so the attempt below finds it taken.
  auto running = quenby::InstanceLock::tryAcquire(title, runtime.path());
  ASSERT_TRUE(running);
  // The message goes to a temporary file so it can be read back after rewinding.
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  EXPECT_FALSE(quenby::acquireInstanceLockOrExplain(title, runtime.path(), terminal));
  std::rewind(terminal);
  char line[1024] = {};
  // fgets reads only the first line, at most 1023 bytes.
  ASSERT_NE(std::fgets(line, sizeof line, terminal), nullptr);
  std::fclose(terminal);
  const std::string said = line;
  // rfind at position 0 tests for a prefix: the line must begin with this message.
  EXPECT_EQ(said.rfind("Quenby: 启动失败：另一个客户端正在运行", 0), 0u) << said;
  EXPECT_NE(said.find(running->file().string()), std::string::npos) << said;
}

namespace {

// The program's locks as forProgram takes them, in a process of their own with its own runtime
// folder (another user's, another login session's); true when the copy may run.
bool copyMayRun(const std::filesystem::path& program, const std::filesystem::path& runtime,
                std::optional<uid_t> user = std::nullopt) {
  // Forking gives the lock attempt its own process, environment and, when user is set, identity.
  pid_t pid = fork();
  if (pid == 0) {
    // Groups are dropped and the group set before the user, since after setuid a non-root process
    // can no longer change its group; exit code 3 marks a failed switch.
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(3);
    // Set before forProgram runs, so the lock is taken under this runtime folder.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // _exit skips atexit handlers and the stdio buffers copied by fork; 0 means the lock was
    // taken.
    _exit(quenby::LoginEnvironment::forProgram(program).acquireInstanceLock("政府采购供应商投标文件编辑客户端") ? 0
                                                                                                                : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Only exit codes 0 and 1 are expected; 3, a crash or a signal fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of the program that runs until the object ends.
class RunningCopy {
 public:
  RunningCopy(const std::filesystem::path& program, const std::filesystem::path& runtime) {
    // ready carries one byte from the child, 'y' when it holds the lock; end is never written, and
    // the child waits on it until the parent closes its write end.
    int ready[2], end[2];
    if (pipe(ready) != 0 || pipe(end) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child's own copy of end's write end must be closed, or its read would never see end of
      // file.
      close(end[1]);
      setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      char ok = quenby::LoginEnvironment::forProgram(program).acquireInstanceLock("政府采购供应商投标文件编辑客户端")
                    ? 'y'
                    : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c;
      (void)!read(end[0], &c, 1);
      _exit(0);
    }
    // Closing this write end means a child that dies before reporting gives end of file, leaving
    // started false instead of blocking.
    close(ready[1]);
    close(end[0]);
    end_ = end[1];
    char ok = 0;
    started = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~RunningCopy() {
    // Closing end_ wakes the child, and waitpid reaps it before the object is gone.
    close(end_);
    waitpid(pid_, nullptr, 0);
  }
  bool started = false;

 private:
  pid_t pid_ = -1;
  int end_ = -1;
};

}  // namespace

// Two users or two login sessions over one program folder would overwrite each other's working
// files there: the second copy gets the refusal, as the same user's second copy does; a copy over
// another program folder runs. A program folder that takes no lock file does not stop the program.
TEST(SingleInstance, OneCopyPerProgramFolder) {
  testutil::TempDir program, other, readOnly, runtimeA, runtimeB, runtimeC;
  // first keeps its lock until the end of the test's scope.
  RunningCopy first(program.path(), runtimeA.path());
  ASSERT_TRUE(first.started);
  EXPECT_FALSE(copyMayRun(program.path(), runtimeB.path())) << "another session over the same program folder";
  EXPECT_TRUE(copyMayRun(other.path(), runtimeB.path())) << "another program folder";
  // The same runtime folder refuses a copy even over another program folder, so the session's own
  // lock counts as well.
  EXPECT_FALSE(copyMayRun(other.path(), runtimeA.path())) << "the same session's second copy";

  if (geteuid() == 0) {
    // Another user of a shared program folder may not write the first copy's lock file, and is
    // refused all the same; a program folder that user may not write at all lets the copy run.
    const uid_t nobody = 65534;
    // The program folder becomes open to all, so only the held lock can refuse the other user.
    std::filesystem::permissions(program.path(), std::filesystem::perms::all);
    // Other users may enter and read this folder but not create anything in it.
    std::filesystem::permissions(readOnly.path(),
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                     std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                     std::filesystem::perms::others_exec);
    // The runtime folder is handed to that user so the switched child can use it.
    ASSERT_EQ(chown(runtimeC.path().c_str(), nobody, nobody), 0);
    EXPECT_FALSE(copyMayRun(program.path(), runtimeC.path(), nobody)) << "another user over the same program folder";
    EXPECT_TRUE(copyMayRun(readOnly.path(), runtimeC.path(), nobody)) << "a program folder the user may not write";
  } else {
    // Without root, the owner's own write permission is taken away instead.
    std::filesystem::permissions(readOnly.path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_TRUE(copyMayRun(readOnly.path(), runtimeB.path())) << "a program folder the user may not write";
    // Write permission is given back once the check is done.
    std::filesystem::permissions(readOnly.path(), std::filesystem::perms::owner_all);
  }
}
