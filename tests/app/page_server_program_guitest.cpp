// The program's local page server as the pages and the other clients of the machine reach it,
// over real HTTP against the program built through its composition root: the simulator's
// quotation page keeps its draft while clients of another process that the rule refuses
// declare the largest bodies and send them a byte at a time; the server's own viewer, opened
// by another site with an address to fetch, fetches nothing but the document the program
// serves it; and a path outside the web folder gets one answer whether anything is there.
// One run of the program per test: the browser engine starts once per process.
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/http_sim.h"
#include "gui/main_window.h"
#include "gui/price_pages.h"
#include "gui/quotation_browser.h"
#include "gui/sim_quotation_page.h"
#include "gui/workspace_tree_view.h"
#include "support/program_fixture.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace quenby;

extern char** environ;

namespace {

constexpr const char* kProject = "福州市数据中心设备采购项目";

// Shows the classic package's quotation page, ready for the supplier.
void showQuotationPage(programtest::ProgramRun& r) {
  ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
  auto* tv = r.child<WorkspaceTreeView>("tv");
  ASSERT_NE(tv, nullptr);
  ASSERT_NO_FATAL_FAILURE(programtest::choose(tv, programtest::byText(r.state().tv, "报价部分")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return guitest::pageValue(r.window().pricePages().browser(), "typeof newSupplierQuotation") == "object"; },
      20000));
}

// Clients of another process (python's sockets) that each declare a form body of `declared`
// bytes without naming a page, then send it a byte every tenth of a second for up to a
// minute. Each says "sent" once its head is out, then the first line of any answer, then
// "closed" when the server ends the connection.
class SlowSenders {
 public:
  SlowSenders(const std::string& port, int count, long long declared, const fs::path& out) : out_(out) {
    const std::string script = R"PY(
import socket, sys, time
port, count, declared = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
head = ("POST / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: %d\r\n\r\n" % (port, declared)).encode()
socks = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(head)
    s.setblocking(False)
    socks.append([s, b"", True])
    print("sent", flush=True)
end = time.time() + 60
while time.time() < end and any(open_ for _, _, open_ in socks):
    for entry in socks:
        s, got, open_ = entry
        if not open_:
            continue
        try:
            data = s.recv(4096)
            if not data:
                entry[2] = False
                print("answer " + got.split(b"\r\n")[0].decode(errors="replace"), flush=True)
                print("closed", flush=True)
                continue
            entry[1] = got + data
        except BlockingIOError:
            pass
        except OSError:
            entry[2] = False
            print("answer " + got.split(b"\r\n")[0].decode(errors="replace"), flush=True)
            print("closed", flush=True)
            continue
        try:
            s.send(b"x")
        except OSError:
            pass
    time.sleep(0.1)
)PY";
    const std::string outPath = out.string();
    const std::string countText = std::to_string(count), declaredText = std::to_string(declared);
    std::vector<std::string> args = {"python3", "-c", script, port, countText, declaredText};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SlowSenders() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  std::string said() const { return fs::exists(out_) ? testutil::readFile(out_) : std::string(); }
  int count(const std::string& word) const {
    const std::string text = said();
    int n = 0;
    for (size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size()) ++n;
    return n;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

// Every request the browser profile sends, as its address.
class RequestLog : public QWebEngineUrlRequestInterceptor {
 public:
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(info.requestMethod().toStdString() + " " + info.requestUrl().toString().toStdString());
  }
  std::vector<std::string> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

std::string fileText(const fs::path& file) { return fs::exists(file) ? testutil::readFile(file) : std::string(); }

}  // namespace

TEST(PageServerProgram, TheQuotationPageSavesWhileRefusedClientsSendTheirLargestBodies) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    ASSERT_NO_FATAL_FAILURE(showQuotationPage(r));
    QuotationBrowser& page = r.window().pricePages().browser();
    const fs::path draft = r.state().package.workingFile(WorkingFile::TempPrice);
    // Two clients, each with a body of the largest size allowed, under way before the page saves.
    SlowSenders slow(r.state().priceport, 2, 32ll << 20, folder.work / "slow.txt");
    ASSERT_TRUE(slow.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.count("sent") == 2; }, 10000)) << slow.said();
    QTest::qWait(300);

    // The supplier fills the page in and keeps the draft with the page's own "暂存".
    guitest::fillSimQuotation(page);
    guitest::pageValue(page, "document.getElementById('msg').textContent = '', 1");
    guitest::pageValue(page, "document.getElementById('btnDraft').click(), 1");
    std::string shown;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !(shown = guitest::pageValue(page, "document.getElementById('msg').textContent")).empty(); },
        20000));
    EXPECT_EQ(shown, "已暂存");
    EXPECT_NE(fileText(draft).find("8000.50"), std::string::npos);
    // The refused clients were answered at once and their connections ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return slow.count("closed") == 2; }, 10000)) << slow.said();
    EXPECT_EQ(slow.count("answer HTTP/1.1 403 Forbidden"), 2) << slow.said();
  });
}

TEST(PageServerProgram, TheViewerOpenedByAnotherSiteFetchesOnlyWhatTheProgramServes) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  // A copy of the web folder whose viewer asks for its document 0.2 s late, as on a busy
  // machine: pdf.js has then begun with whatever it was told to open.
  const fs::path web = folder.program / "web";
  fs::remove(web);
  fs::copy(fs::path(QUENBY_DIST_DIR) / "web", web, fs::copy_options::recursive);
  testutil::writeFile(web / "quenby-viewer.js",
                      "(function () { var f = window.fetch; window.fetch = function (u, o) { var a = arguments;"
                      " if (!o || o.method !== 'POST') return f.apply(window, a);"
                      " return new Promise(function (r) { setTimeout(r, 200); }).then(function () {"
                      " return f.apply(window, a); }); }; })();\n" +
                          testutil::readFile(web / "quenby-viewer.js"));
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    ASSERT_NO_FATAL_FAILURE(r.openPackage(kProject));
    const fs::path draft = r.state().package.workingFile(WorkingFile::TempPrice);
    testutil::writeFile(draft, "kept\r\n");
    const std::string server = "http://127.0.0.1:" + r.state().priceport;
    // A page of another site in the user's browser frames the viewer with an address to fetch:
    // a save of the draft (Base64 of "evil"), the same origin as the viewer.
    const std::string save = "/?typeinfo=1&filename=tempprice&value_info=ZXZpbA%3D%3D";
    const std::string viewer = server + "/web/viewer.html?file=" +
                               QUrl::toPercentEncoding(QString::fromStdString(save)).toStdString();
    QWebEngineProfile profile;  // the user's browser, not the program's
    RequestLog requests;
    profile.setUrlRequestInterceptor(&requests);
    {
      QWebEnginePage foreign(&profile);
      QWebEngineView view;
      view.setPage(&foreign);
      view.resize(800, 600);
      view.show();
      foreign.setHtml(QString::fromStdString("<html><body><iframe width=700 height=500 src=\"" + viewer +
                                             "\"></iframe></body></html>"),
                      QUrl("http://evil.example/"));
      // The viewer asks the program for its document (an empty answer: none is served).
      const std::string own = "POST " + server + "/web/viewer.html";
      auto asked = [&] {
        for (const std::string& s : requests.seen())
          if (s == own) return true;
        return false;
      };
      ASSERT_TRUE(QTest::qWaitFor(asked, 20000));
      QTest::qWait(1500);  // time for anything else it would fetch
      // Nothing but the viewer's own files and its document: not the address it was given.
      for (const std::string& s : requests.seen()) EXPECT_EQ(s.find(" " + server + "/?"), std::string::npos) << s;
      view.setPage(nullptr);
    }
    EXPECT_EQ(fileText(draft), "kept\r\n");
    // Nor may the viewer's origin save, whatever fetches it.
    const auto status = [&](const std::string& header) {
      return testutil::run("curl -s -o /dev/null -w '%{http_code}' --max-time 20 -H " + testutil::shellQuote(header) +
                           " '" + server + save + "'")
          .output;
    };
    EXPECT_EQ(status("Referer: " + server + "/web/viewer.html"), "403");
    EXPECT_EQ(status("Origin: " + server), "403");
    EXPECT_EQ(fileText(draft), "kept\r\n");
  });
}

TEST(PageServerProgram, OutsideTheWebFolderThereOrNotIsOneAnswer) {
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    const std::string port = r.state().priceport;
    // The whole reply, head and body, as a local page or process gets it.
    const auto answer = [&](const std::string& path, const std::string& host) {
      auto got = testutil::run("curl -s -i --path-as-is --max-time 20 -H " + testutil::shellQuote("Host: " + host) +
                               " " + testutil::shellQuote("http://127.0.0.1:" + port + path));
      EXPECT_EQ(got.exitCode, 0) << path;
      return got.output;
    };
    ASSERT_TRUE(fs::exists(folder.program / "Logininfo.ini"));
    ASSERT_TRUE(fs::exists("/etc/passwd"));
    // clang-format off
    const std::pair<std::string, std::string> pairs[] = {
        // there                                        not there
        {"/Logininfo.ini",                               "/Logininfo.bak"},
        {"/web/../Logininfo.ini",                        "/web/../Logininfo.bak"},
        {"/web/%2e%2e/PathConfig.cfg",                   "/web/%2e%2e/PathConfig.bak"},
        {"/data/",                                       "/nodata/"},
        {"/web/../../../../../../../../etc/passwd",      "/web/../../../../../../../../etc/no-such-file"},
        {"/web/..%2f..%2f..%2f..%2f..%2f..%2f..%2f..%2fetc%2fpasswd", "/web/..%2f..%2f..%2f..%2f..%2f..%2f..%2f..%2fetc%2fnothing"},
    };
    // clang-format on
    for (const std::string& host :
         std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "evil.example", "127.0.0.1"})
      for (const auto& [there, notThere] : pairs) {
        const std::string a = answer(there, host), b = answer(notThere, host);
        EXPECT_EQ(a, b) << there << " / " << notThere << " with Host " << host;
        EXPECT_EQ(a.rfind("HTTP/1.1 403", 0), 0u) << a;
      }
    // The web folder's own files are still served, a missing one still missing.
    EXPECT_EQ(answer("/web/viewer.html", "127.0.0.1:" + port).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_EQ(answer("/web/no-such-page.html", "127.0.0.1:" + port).rfind("HTTP/1.1 404", 0), 0u);
  });
}
