// The local page server over real loopback HTTP (libcurl): saving and loading the pages' data in
// CP936 working files, the hosted price data and the deviation tables with their guards, the
// web folder with its 403 and 404, the served PDF for POST, many clients at once, and the main
// window's steps arriving on the main thread.
#include "workspace/pageserver/page_server.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "common/base64.h"
#include "common/logger.h"
#include "common/text.h"
#include "support/page_server_fakes.h"
#include "support/testutil.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/pageserver/page_server_files.h"

namespace fs = std::filesystem;
using namespace quenby;
using pagefake::FakeHost;
using pagefake::FakeMainThread;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

struct Reply {
  long status = 0;
  std::string head;
  std::string body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The quotation pages' origin: the platform's server (the fixture's service address).
const std::string kPlatformPage = "Origin: https://zfcg.example.gov.cn:8443";

// One request; `target` is sent as written (no dot-segment clean-up by curl). It comes from the
// platform's page unless `header` says otherwise: header lines split at "\n", none when empty.
Reply request(int port, const std::string& method, const std::string& target, const std::string& body = {},
              const std::string& header = kPlatformPage) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  for (size_t at = 0; at < header.size();) {
    size_t end = std::min(header.find('\n', at), header.size());
    headers = curl_slist_append(headers, header.substr(at, end - at).c_str());
    at = end + 1;
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.head);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  CURLcode rc = curl_easy_perform(c);
  EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc) << " " << target;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
  return r;
}

std::string escape(const std::string& s) {
  char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

std::string saveQuery(const std::string& typeinfo, const std::string& filename, const std::string& text) {
  return "typeinfo=" + typeinfo + "&filename=" + escape(filename) + "&value_info=" + escape(common::base64Encode(text));
}

// The file read back through iconv, as the outside judge of the code page.
std::string fromCp936(const fs::path& file) {
  auto r = testutil::run("iconv -f CP936 -t UTF-8 " + testutil::shellQuote(file.string()));
  EXPECT_EQ(r.exitCode, 0);
  return r.output;
}

const std::string kQuote = R"({"name":"办公桌椅","total":"12345.60","note":"含税/运费"})";

class PageServerTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path prog = dir / "prog";
  fs::path data = prog / "data";
  ProgramPaths paths{prog};
  FakeMainThread main;
  FakeHost host{main};
  PageServerOptions options;
  OpenPackage package;
  std::unique_ptr<PageServer> server;
  int port = 0;

  void SetUp() override {
    fs::create_directories(data);
    fs::create_directories(prog / "web" / "sub");
    writeFile(prog / "web" / "viewer.html", "<html>viewer</html>");
    writeFile(prog / "web" / "sub" / "index.html", "<html>index</html>");
    writeFile(prog / "secret.txt", "program folder secret");
    fs::create_directories(prog / "web2");
    writeFile(prog / "web2" / "x.txt", "beside the web folder");
    writeFile(dir / "outside.txt", "outside");
    fs::create_symlink(prog / "secret.txt", prog / "web" / "link.txt");
    fs::create_symlink(prog / "nothing-here.txt", prog / "web" / "gone.txt");
    fs::create_symlink(prog, prog / "web" / "out");
    options.platformServiceUrl = "https://zfcg.example.gov.cn:8443/services/tenderFile?wsdl";
    package.setIdentity("P002", "S001-P002", data);
  }
  void TearDown() override {
    if (server) server->stop();
    main.drain();
  }
  void startServer() {
    server = std::make_unique<PageServer>(host, main, package, paths, options);
    auto p = server->startInRange(30000, 60000);
    ASSERT_TRUE(p.has_value());
    port = *p;
  }
  Reply get(const std::string& query) { return request(port, "GET", "/?" + query); }
  void setHostedStep(HostedStep step) { package.setHostedStep(step); }
};

TEST_F(PageServerTest, SavedPageDataIsCp936AndLoadsBackWithOneLineBreak) {
  startServer();
  Reply saved = get(saveQuery("1", "price", kQuote));
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body, R"({"code":"1"})");
  EXPECT_THAT(saved.head, HasSubstr("Content-Type: application/json;charset=utf-8\r\n"));
  // The CORS lines name the platform's pages, never every site.
  EXPECT_THAT(saved.head, HasSubstr("\r\nAccess-Control-Allow-Origin:https://zfcg.example.gov.cn:8443\r\n"));
  EXPECT_THAT(saved.head, HasSubstr("\r\nAccess-Control-Allow-Headers:*\r\nAccess-Control-Allow-Method:*\r\n"));
  fs::path file = data / "S001-P002.price";
  EXPECT_EQ(fromCp936(file), kQuote + "\r\n");
  EXPECT_NE(readFile(file), kQuote + "\r\n");  // really not UTF-8 on disk

  Reply loaded = get("typeinfo=2&filename=price");
  EXPECT_EQ(loaded.status, 200);
  EXPECT_EQ(loaded.body, kQuote + "\r\n");

  // The same through a form-encoded POST body; the later write stays.
  Reply posted = request(port, "POST", "/", saveQuery("1", "price", "第二版"));
  EXPECT_EQ(posted.body, R"({"code":"1"})");
  EXPECT_EQ(fromCp936(file), "第二版\r\n");
  // No temporary files are left beside it.
  int files = 0;
  for (auto& e : fs::directory_iterator(data)) files += e.is_regular_file(), (void)e;
  EXPECT_EQ(files, 1);
}

TEST_F(PageServerTest, LoadOfMissingFileIsAnEmptyReply) {
  startServer();
  Reply r = get("typeinfo=2&filename=subprice");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
}

TEST_F(PageServerTest, BlanksFromAnUnescapedPlusStillDecode) {
  startServer();
  // "?>" + "?" is "Pz4/" and ">>>" is "Pj4+": a page that forgets to escape '+' sends a
  // blank after form decoding.
  Reply r = get("typeinfo=1&filename=tempprice&value_info=Pj4+");
  EXPECT_EQ(r.body, R"({"code":"1"})");
  EXPECT_EQ(readFile(data / "S001-P002.tempprice"), ">>>\r\n");
}

TEST_F(PageServerTest, EncryptedProjectRefusesSavesAndHidesButtonsAfterALoad) {
  writeFile(data / "S001-P002.price", "kept\r\n");
  host.encrypted = true;
  startServer();
  EXPECT_EQ(get(saveQuery("1", "price", "new")).body, R"({"code":"0"})");
  EXPECT_EQ(readFile(data / "S001-P002.price"), "kept\r\n");

  Reply loaded = get("typeinfo=2&filename=price");
  EXPECT_EQ(loaded.body, "kept\r\n");
  EXPECT_THAT(host.takenWhenAtLeast(3),
              ElementsAre("encrypted?", "encrypted?", "script:newSupplierQuotation.hideButtons()"));
  EXPECT_FALSE(host.offMainThread);

  host.encrypted = false;
  get("typeinfo=2&filename=price");
  auto calls = host.takenWhenAtLeast(4);
  main.drain();
  EXPECT_EQ(host.taken(), calls);  // no script for an open project
  EXPECT_EQ(calls.back(), "encrypted?");
}

TEST_F(PageServerTest, HostedPriceDataSetsTheFlagStoredOrRefused) {
  startServer();
  Reply ok = get(saveQuery("pdf", "", "报价数据"));
  EXPECT_EQ(ok.body, R"({"code":"1"})");
  EXPECT_EQ(fromCp936(data / "S001-P002.bjpdf"), "报价数据\r\n");
  EXPECT_THAT(host.taken(), ElementsAre("encrypted?", "saasbjpdfstatus=1"));

  setHostedStep(HostedStep::Seal);
  Reply refused = get(saveQuery("pdf", "", "盖章环节"));
  EXPECT_EQ(refused.body, R"({"code":"0"})");
  EXPECT_EQ(fromCp936(data / "S001-P002.bjpdf"), "报价数据\r\n");
  EXPECT_EQ(host.taken().back(), "saasbjpdfstatus=1");
  EXPECT_EQ(host.taken().size(), 3u);
  EXPECT_FALSE(host.offMainThread);
}

TEST_F(PageServerTest, DeviationTablesAreStoredThenPrintedOnTheMainThread) {
  startServer();
  for (std::string kind : {"tdpdf", "bdpdf"}) {
    Reply r = get(saveQuery(kind, "ignored", "偏离表 " + kind));
    EXPECT_EQ(r.body, R"({"code":"1"})");
    EXPECT_EQ(fromCp936(data / ("S001-P002." + kind)), "偏离表 " + kind + "\r\n");
  }
  EXPECT_THAT(host.takenWhenAtLeast(4), ElementsAre("encrypted?", "print:tdpdf", "encrypted?", "print:bdpdf"));
  EXPECT_FALSE(host.offMainThread);

  host.encrypted = true;
  EXPECT_EQ(get(saveQuery("tdpdf", "", "x")).body, R"({"code":"0"})");
  main.drain();
  EXPECT_EQ(host.taken().back(), "encrypted?");  // nothing printed
  EXPECT_EQ(fromCp936(data / "S001-P002.tdpdf"), "偏离表 tdpdf\r\n");
}

TEST_F(PageServerTest, RefusesNamesThatLeaveTheDataFolderAndDamagedData) {
  writeFile(data / "S001-P002.price", "kept\r\n");
  startServer();
  for (std::string name :
       std::vector<std::string>{"../../evil", "../outside", "a/b", "..\\evil", "", std::string("x\nprice")}) {
    EXPECT_EQ(get(saveQuery("1", name, "bad")).body, R"({"code":"0"})") << name;
    EXPECT_EQ(get("typeinfo=2&filename=" + escape(name)).body, "") << name;
  }
  EXPECT_EQ(get("typeinfo=1&filename=price&value_info=%21%21not-base64").body, R"({"code":"0"})");
  EXPECT_EQ(readFile(data / "S001-P002.price"), "kept\r\n");
  EXPECT_FALSE(fs::exists(dir / "evil") || fs::exists(prog / "evil") || fs::exists(dir / "outside"));
  int files = 0;
  for (auto& e : fs::recursive_directory_iterator(data)) files += e.is_regular_file(), (void)e;
  EXPECT_EQ(files, 1);

  // No package open: nothing to name the file after.
  package.setIdentity("", "", {});
  EXPECT_EQ(get(saveQuery("1", "price", "x")).body, R"({"code":"0"})");
}

TEST_F(PageServerTest, ALinkPlantedInTheDataFolderIsNotFollowed) {
  startServer();
  fs::create_symlink(prog / "secret.txt", data / "S001-P002.price");
  auto r = get("typeinfo=2&filename=price");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
}

TEST_F(PageServerTest, StaticFilesOfTheWebFolderOnly) {
  startServer();
  const std::string denied = std::string(kAccessDeniedPage), missing = std::string(kNotFoundPage);
  struct Case {
    std::string target;
    long status;
    std::string body;
  } cases[] = {
      {"/web/viewer.html", 200, "<html>viewer</html>"},
      {"/web/viewer.html?typeinfo=pdfjs", 200, "<html>viewer</html>"},
      {"/web/sub/", 200, "<html>index</html>"},
      {"/web/sub", 200, "<html>index</html>"},
      {"/web/missing.html", 404, missing},
      {"/secret.txt", 403, denied},
      {"/web2/x.txt", 403, denied},
      {"/web/link.txt", 403, denied},
      {"/web/../secret.txt", 403, denied},
      {"/web/../../outside.txt", 403, denied},
      {"/web/%2e%2e/secret.txt", 403, denied},
      {"/web/%2E%2E%2F%2E%2E%2Foutside.txt", 403, denied},
      {"/web/..%2f..%2f..%2f..%2f..%2f..%2f..%2fetc%2fpasswd", 403, denied},
      {"/web/%252e%252e/secret.txt", 404, missing},
      // Outside the web folder there or not, one answer: no page learns what the machine holds.
      {"/web/../nothing-here.txt", 403, denied},
      {"/nothing-here.txt", 403, denied},
      {"/web/../../nothing-here.txt", 403, denied},
      {"/web/missing/../../secret.txt", 403, denied},
      {"/web/%2e%2e/missing/", 403, denied},
      {"/data/", 403, denied},
      {"/", 403, denied},
      {"/web/gone.txt", 403, denied},
      {"/web/out/secret.txt", 403, denied},
      {"/web/out/nothing-here.txt", 403, denied},
      {"/web/", 404, missing},
      // A NUL anywhere in the path ends a file name early: refused, never the shorter name.
      {"/web/viewer.html%00.txt", 400, "Bad Request"},
      {"/web/viewer.html%00", 400, "Bad Request"},
      {"/web%00/viewer.html", 400, "Bad Request"},
      {"/%00?typeinfo=2&filename=price", 400, "Bad Request"},
      {"/web/viewer.html%2500.txt", 404, missing},
  };
  // Static files need no page's origin: the viewer's own requests carry none. Whatever the
  // request calls the server, the answer is the same.
  for (const char* host : {"", "Host: localhost", "Host: evil.example", "Host: 127.0.0.1:1"})
    for (const auto& c : cases) {
      Reply r = request(port, "GET", c.target, {}, host);
      EXPECT_EQ(r.status, c.status) << c.target << " " << host;
      EXPECT_EQ(r.body, c.body) << c.target << " " << host;
    }
  Reply page = request(port, "GET", "/web/viewer.html");
  EXPECT_THAT(page.head, HasSubstr("Content-Type: text/html\r\n"));
  EXPECT_THAT(page.head, HasSubstr("Content-Disposition: inline; filename=\"viewer.html\"\r\n"));
  EXPECT_THAT(page.head, HasSubstr("Access-Control-Allow-Origin:https://zfcg.example.gov.cn:8443\r\n"));

  Reply head = request(port, "HEAD", "/web/viewer.html");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_THAT(head.head, HasSubstr("Content-Length: 19\r\n"));
}

TEST_F(PageServerTest, PostServesTheChosenPdf) {
  startServer();
  Reply none = request(port, "POST", "/web/viewer.html");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, "");

  std::string pdf = "%PDF-1.4\n" + std::string(200000, '\x01') + "\n%%EOF\n";
  writeFile(dir / "bid.pdf", pdf);
  server->servedPdf().set((dir / "bid.pdf").string());
  Reply served = request(port, "POST", "/anything");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, pdf);
  EXPECT_THAT(served.head, HasSubstr("Content-Type: application/octet-stream\r\n"));

  fs::remove(dir / "bid.pdf");
  EXPECT_EQ(request(port, "POST", "/").body, "");
}

TEST_F(PageServerTest, UnknownKindGetsThePlainReply) {
  startServer();
  Reply r = get("typeinfo=9&filename=price");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(host.taken().empty());
}

TEST_F(PageServerTest, EveryKindAPageNamesIsKeptButTheProgramsOwnFiles) {
  startServer();
  // clang-format off
  struct Case { std::string kind; bool kept; } cases[] = {
      // The quotation pages' kinds, the deviation and attachment pages' drafts, and whatever
      // else a page names: the page chooses the kind.
      {"price", true}, {"subprice", true}, {"tempprice", true},
      {"techDeviation", true}, {"tmpTechDeviation", true}, {"bizDeviation", true}, {"tmpBizDeviation", true},
      {"att", true}, {"bjpdf", true}, {"偏离表草稿", true}, {"x.tree", true}, {"jsonx", true},
      {"tree.damaged", true}, {"tree.damaged-2026", true}, {"json.damaged-20260101000000-x", true}, {"recoveringx", true},
      // What the program writes itself: its trees, lists, kept server reply, price head and
      // checksum, however spelt.
      {"tree", false}, {"treepsx", false}, {"treegz", false}, {"gzinfo", false}, {"filelist", false},
      {"json", false}, {"head", false}, {"qrstr", false},
      {"TREE", false}, {"FileList", false}, {"Json", false}, {"QRSTR", false},
      {"tree.", false}, {".tree", false}, {"tree ", false}, {"json.", false},
      // The damaged files it keeps aside and its recoveries' markers, of any file.
      {"tree.damaged-20260101000000", false}, {"json.damaged-20260101000000-2", false},
      {"price.damaged-20260101000000", false}, {"Tree.DAMAGED-20260101000000", false},
      {"json.recovering", false}, {"treegz.recovering", false}, {"price.recovering", false},
      // Names that would leave the data folder.
      {"../tree", false}, {"../../evil", false}, {"a/b", false}, {"..\\evil", false}, {"..", false}, {"", false},
  };
  // clang-format on
  int ownFiles = 0;
  for (const auto& c : cases) {
    fs::path file = data / ("S001-P002." + c.kind);
    const bool plain = c.kind.find_first_of("/\\") == std::string::npos && !c.kind.empty() && c.kind != ".." &&
                       !fs::exists(file);
    if (!c.kept && plain) writeFile(file, "own\r\n"), ++ownFiles;
    const std::string text = "草稿 " + c.kind + " 合计1,200元";
    EXPECT_EQ(get(saveQuery("1", c.kind, text)).body, c.kept ? R"({"code":"1"})" : R"({"code":"0"})") << c.kind;
    EXPECT_EQ(get("typeinfo=2&filename=" + escape(c.kind)).body, c.kept ? text + "\r\n" : "") << c.kind;
    if (c.kept) {
      EXPECT_EQ(fromCp936(file), text + "\r\n") << c.kind;
    } else if (plain) {
      EXPECT_EQ(readFile(file), "own\r\n") << c.kind;
    }
  }
  // One file for each kind kept, and nothing anywhere else.
  long files = 0, kept = std::count_if(std::begin(cases), std::end(cases), [](const Case&c) { return c.kept; });
  for (auto& e : fs::recursive_directory_iterator(data)) files += e.is_regular_file();
  EXPECT_EQ(files, ownFiles + kept);
  EXPECT_FALSE(fs::exists(dir / "evil") || fs::exists(prog / "evil") || fs::exists(prog / "tree"));
}

TEST_F(PageServerTest, OnlyThePlatformsPagesKeepDataAndTheServersOwnReadIt) {
  startServer();
  const std::string p = std::to_string(port), own = "http://127.0.0.1:" + p;
  // clang-format off
  struct Case { std::string headers; std::string allowedOrigin; bool saves = false; } cases[] = {
      // The platform's pages: their Origin, or (a plain GET) their Referer.
      {"Origin: https://zfcg.example.gov.cn:8443", "https://zfcg.example.gov.cn:8443", true},
      {"Origin: https://ZFCG.example.gov.cn:8443", "https://zfcg.example.gov.cn:8443", true},
      {"Referer: https://zfcg.example.gov.cn:8443/quote/qryQuote/P002/S001?port=" + p,
       "https://zfcg.example.gov.cn:8443", true},
      // The server's own pages (the viewer) read, but keep nothing: any page may open them.
      {"Origin: " + own, own},
      {"Origin: http://localhost:" + p, "http://localhost:" + p},
      {"Referer: " + own + "/web/viewer.html", own},
      {"Referer: http://localhost:" + p + "/", "http://localhost:" + p},
      // Anything else: another site, in any form, or nothing at all.
      {"", ""},
      {"Origin: https://attacker.example", ""},
      {"Origin: null", ""},
      {"Origin;", ""},
      {"Origin: https://attacker.example\nReferer: https://zfcg.example.gov.cn:8443/quote", ""},
      {"Origin: null\nReferer: " + own + "/", ""},
      {"Referer: https://attacker.example/page\nSec-Fetch-Site: cross-site", ""},
      {"Referer: http://evil.example/?http://127.0.0.1:" + p, ""},
      {"Referer: http://evil.example/" + own, ""},
      {"Referer: " + own + ".evil.example/", ""},
      {"Referer: " + own + "@evil.example/", ""},
      {"Referer: http://127.0.0.1:" + std::to_string(port + 1) + "/", ""},
      {"Referer: https://127.0.0.1:" + p + "/", ""},
      {"Referer: http://127.0.0.1/", ""},
      {"Origin: http://zfcg.example.gov.cn:8443", ""},
      {"Origin: https://zfcg.example.gov.cn", ""},
      {"Origin: https://zfcg.example.gov.cn:8443.evil.example", ""},
      {"Origin: https://zfcg.example.gov.cn.evil.example:8443", ""},
      {"Referer: https://evil.example/https://zfcg.example.gov.cn:8443/", ""},
      {"Referer: /quote/qryQuote", ""},
  };
  // clang-format on
  const std::string kept = "kept\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    writeFile(data / "S001-P002.price", kept);
    writeFile(data / "S001-P002.bjpdf", kept);
    const bool allowed = !c.allowedOrigin.empty();
    Reply saved = request(port, "GET", "/?" + saveQuery("1", "price", "新报价"), {}, c.headers);
    Reply posted = request(port, "POST", "/", saveQuery("pdf", "", "价格数据"), c.headers);
    Reply read = request(port, "GET", "/?typeinfo=2&filename=price", {}, c.headers);
    if (c.saves) {
      EXPECT_EQ(saved.body, R"({"code":"1"})");
      EXPECT_EQ(posted.body, R"({"code":"1"})");
      EXPECT_EQ(read.body, "新报价\r\n");
      EXPECT_EQ(fromCp936(data / "S001-P002.bjpdf"), "价格数据\r\n");
      // The asking page may read the answer.
      EXPECT_THAT(read.head, HasSubstr("Access-Control-Allow-Origin:" + c.allowedOrigin + "\r\n"));
    } else if (allowed) {
      EXPECT_EQ(read.body, kept);
      EXPECT_THAT(read.head, HasSubstr("Access-Control-Allow-Origin:" + c.allowedOrigin + "\r\n"));
      for (const Reply* r : {&saved, &posted}) {
        EXPECT_EQ(r->status, 403);
        EXPECT_EQ(r->body, kAccessDeniedPage);
      }
      EXPECT_EQ(readFile(data / "S001-P002.price"), kept);
      EXPECT_EQ(readFile(data / "S001-P002.bjpdf"), kept);
      // Nor through the form's other kinds, in the address or the body.
      for (std::string kind : {"tdpdf", "bdpdf"}) {
        EXPECT_EQ(request(port, "GET", "/?" + saveQuery(kind, "", "x"), {}, c.headers).status, 403);
        EXPECT_EQ(request(port, "POST", "/", saveQuery(kind, "", "x"), c.headers).status, 403);
        EXPECT_FALSE(fs::exists(data / ("S001-P002." + kind)));
      }
      EXPECT_EQ(request(port, "POST", "/", "typeinfo=2&filename=price", c.headers).status, 403);
    } else {
      for (const Reply* r : {&saved, &posted, &read}) {
        EXPECT_EQ(r->status, 403);
        EXPECT_EQ(r->body, kAccessDeniedPage);
        // Only the platform's pages could read the answer.
        EXPECT_THAT(r->head, HasSubstr("Access-Control-Allow-Origin:https://zfcg.example.gov.cn:8443\r\n"));
      }
      EXPECT_EQ(readFile(data / "S001-P002.price"), kept);
      EXPECT_EQ(readFile(data / "S001-P002.bjpdf"), kept);
    }
  }
  // Refused before the main window hears of it: no flag, no script.
  main.drain();
  const long saving = std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.saves; });
  const long reading = std::count_if(std::begin(cases), std::end(cases),
                                     [](const Case& c) { return !c.allowedOrigin.empty(); });
  const std::vector<std::string> calls = host.taken();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "saasbjpdfstatus=1"), saving);
  // Each save asks whether the project is encrypted, and so does each read (for the buttons).
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "encrypted?"), 2 * saving + reading);
}

TEST_F(PageServerTest, ManyClientsAtOnce) {
  startServer();
  constexpr int kClients = 48;
  std::vector<std::thread> clients;
  std::vector<std::string> answers(kClients);
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      std::string own = i % 2 ? "price" : "subprice", text = "第" + std::to_string(i) + "份" + std::string(5000, 'x');
      if (get(saveQuery("1", own, text)).body != R"({"code":"1"})") return;
      // Everyone also writes the one shared file.
      get(saveQuery("1", "tempprice", "共享" + std::to_string(i)));
      // Whoever wrote last, the file read back is one whole write.
      std::string back = get("typeinfo=2&filename=" + own).body;
      answers[i] = std::regex_match(back, std::regex("第[0-9]+份x{5000}\r\n")) ? "ok" : "bad";
    });
  for (auto& t : clients) t.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(answers[i], "ok") << i;
  // The shared file holds one whole write, never a mix.
  std::string shared = fromCp936(data / "S001-P002.tempprice");
  EXPECT_THAT(shared, ::testing::MatchesRegex("共享[0-9]+\r\n"));
  int files = 0;
  for (auto& e : fs::directory_iterator(data)) files += e.is_regular_file(), (void)e;
  EXPECT_EQ(files, 3);  // the three kinds, no temporary file left
  EXPECT_FALSE(host.offMainThread);
}

// A raw client that declares a form body and sends it slowly, as a hostile page would.
class SlowBody {
 public:
  SlowBody(int port, long long declared, const std::string& from = kPlatformPage) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    serverPort_ = port;
    // A negative length leaves the headers unfinished.
    std::string head = "POST /?typeinfo=1&filename=price HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                       (from.empty() ? std::string() : from + "\r\n") +
                       "Content-Type: application/x-www-form-urlencoded\r\n";
    if (declared >= 0) head += "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
    if (connected_) sendAll(head);
  }
  ~SlowBody() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void closeSending() { ::shutdown(fd_, SHUT_WR); }
  // Sends a piece; false once the server has closed the connection.
  bool sendAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Reads what has arrived; false once the server has closed (end of stream or reset).
  bool readSome() {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      answer_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& answer() const { return answer_; }
  // Everything sent has reached the server and the server has read it: nothing waits in this
  // side's send queue nor in the server's receive queue (as /proc/net/tcp lists it).
  bool readByServer() const {
    int unsent = -1;
    if (::ioctl(fd_, TIOCOUTQ, &unsent) != 0 || unsent != 0) return false;
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len) != 0) return false;
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", serverPort_);
    std::snprintf(remote, sizeof remote, "0100007F:%04X", ntohs(me.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, from, to, state, queues;
      fields >> slot >> from >> to >> state >> queues;
      if (from == local && to == remote) return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) == 0;
    }
    return false;
  }
  // Waits for an answer holding `text`, or for the server to close, for up to ten seconds.
  const std::string& await(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (readSome() && answer_.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return answer_;
  }

 private:
  int fd_ = -1;
  int serverPort_ = 0;
  bool connected_ = false;
  std::string answer_;
};

TEST_F(PageServerTest, RefusedBodiesCloseTheirConnectionAndFreeTheWorker) {
  // More refused senders than workers: each is answered and closed while it is still sending,
  // and the server goes on answering.
  options.threads = 4;
  startServer();
  std::vector<std::unique_ptr<SlowBody>> senders;
  for (int i = 0; i < 6; ++i) senders.push_back(std::make_unique<SlowBody>(port, 1ll << 30));
  std::vector<bool> closed(senders.size(), false);
  const std::string piece(16 * 1024, 'a');
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
    bool all = true;
    for (size_t i = 0; i < senders.size(); ++i) {
      if (closed[i]) continue;
      if (!senders[i]->sendAll(piece) || !senders[i]->readSome()) closed[i] = true;
      all = all && closed[i];
    }
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (size_t i = 0; i < senders.size(); ++i) {
    EXPECT_TRUE(closed[i]) << "sender " << i << " still being read";
    if (!senders[i]->answer().empty()) {
      EXPECT_THAT(senders[i]->answer(), HasSubstr("HTTP/1.1 413")) << i;
    }
  }
  EXPECT_EQ(get(saveQuery("1", "price", kQuote)).body, R"({"code":"1"})");
}

TEST_F(PageServerTest, BodiesHeldAtOnceStayWithinTheLimit) {
  options.maxBodyBytes = 1 << 20;
  options.maxHeldBodyBytes = 2 << 20;
  startServer();
  // Two bodies of 900 KB being sent hold 1.8 MB: a third is refused at once.
  const std::string body = saveQuery("1", "price", std::string(600 * 1024, 'x'));
  ASSERT_GT(body.size(), 800u * 1024);
  ASSERT_LT(body.size(), 1000u * 1024);
  SlowBody first(port, static_cast<long long>(body.size())), second(port, static_cast<long long>(body.size()));
  ASSERT_TRUE(first.connected() && second.connected());
  // The server takes a body's share before it reads the body: once it has read a byte sent
  // after it read the head, the share is taken.
  auto read = [](SlowBody& b) {
    return testutil::waitUntil([&] { return b.readByServer(); }, std::chrono::seconds(10));
  };
  ASSERT_TRUE(first.sendAll(body.substr(0, 999)));
  ASSERT_TRUE(second.sendAll(body.substr(0, 999)));
  ASSERT_TRUE(read(first) && read(second));
  ASSERT_TRUE(first.sendAll(body.substr(999, 1)));
  ASSERT_TRUE(second.sendAll(body.substr(999, 1)));
  ASSERT_TRUE(read(first) && read(second)) << "the server does not read the bodies";
  SlowBody third(port, static_cast<long long>(body.size()));
  EXPECT_THAT(third.await("HTTP/1.1 503"), HasSubstr("HTTP/1.1 503"));
  EXPECT_FALSE(fs::exists(data / "S001-P002.price"));
  // Once they are done, the limit is free again.
  ASSERT_TRUE(first.sendAll(body.substr(1000)));
  ASSERT_TRUE(second.sendAll(body.substr(1000)));
  EXPECT_THAT(first.await(R"({"code":"1"})"), HasSubstr(R"({"code":"1"})"));
  EXPECT_THAT(second.await(R"({"code":"1"})"), HasSubstr(R"({"code":"1"})"));
  EXPECT_EQ(request(port, "POST", "/", body).body, R"({"code":"1"})");
  // A body over the size limit is refused from its declared length.
  SlowBody large(port, 1100 * 1024);
  EXPECT_THAT(large.await("HTTP/1.1 413"), HasSubstr("HTTP/1.1 413"));
}

TEST_F(PageServerTest, RefusedClientsTakeNothingFromThePlatformsPages) {
  startServer();  // bodies of 32 MiB, 64 MiB held at once
  // Bodies as large as may be, a byte at a time, from what the rule refuses: nothing of the
  // limit is taken for them, they are refused at once and their connections end.
  const long long declared = options.maxBodyBytes;
  std::vector<std::unique_ptr<SlowBody>> refused;
  for (const std::string& from : {std::string(), std::string("Origin: https://attacker.example"),
                                  std::string("Referer: http://127.0.0.1:" + std::to_string(port) + "/web/viewer.html"),
                                  std::string("Origin: http://zfcg.example.gov.cn:8443")})
    for (int i = 0; i < 2; ++i) refused.push_back(std::make_unique<SlowBody>(port, declared, from));
  for (auto& r : refused) {
    ASSERT_TRUE(r->connected());
    r->sendAll("t");
    EXPECT_THAT(r->await("HTTP/1.1 403"), HasSubstr("HTTP/1.1 403"));
    EXPECT_THAT(r->answer(), HasSubstr(std::string(kAccessDeniedPage)));
    EXPECT_TRUE(testutil::waitUntil([&] { return !r->readSome(); }, std::chrono::seconds(10))) << "still open";
  }
  // Two of them as the platform's page saves: the page is served.
  SlowBody first(port, declared, ""), second(port, declared, "");
  first.sendAll("t"), second.sendAll("t");
  const std::string body = saveQuery("1", "price", kQuote);
  SlowBody page(port, static_cast<long long>(body.size()));
  ASSERT_TRUE(page.sendAll(body));
  EXPECT_THAT(page.await(R"({"code":"1"})"), HasSubstr(R"({"code":"1"})"));
  EXPECT_EQ(fromCp936(data / "S001-P002.price"), kQuote + "\r\n");
  // The platform's own bodies still share the limit.
  SlowBody big1(port, declared), big2(port, declared);
  ASSERT_TRUE(big1.sendAll("t") && big2.sendAll("t"));
  ASSERT_TRUE(
      testutil::waitUntil([&] { return big1.readByServer() && big2.readByServer(); }, std::chrono::seconds(10)));
  SlowBody third(port, static_cast<long long>(body.size()));
  EXPECT_THAT(third.await("HTTP/1.1 503"), HasSubstr("HTTP/1.1 503"));
}

TEST_F(PageServerTest, NoiseFromOtherSendersLeavesTheRefusedPlatformPageInTheLog) {
  TempDir logFolder;
  common::Logger logger(logFolder.path());
  common::ProgramLogScope installed(logger);
  startServer();
  // Another process sends refused requests by the hundred (curl: one process, one sender).
  const std::string url = "'http://127.0.0.1:" + std::to_string(port) + "/?typeinfo=2&filename=price'";
  std::string command = "curl -s -o /dev/null -H 'Origin: https://noise.example'";
  for (int i = 0; i < 100; ++i) command += " " + url;
  ASSERT_EQ(testutil::run(command).exitCode, 0);
  // Then the platform's page, refused for its address (http where the session has https), in
  // the program's own browser.
  EXPECT_EQ(request(port, "GET", "/?typeinfo=2&filename=price", {}, "Origin: http://zfcg.example.gov.cn:8443").status,
            403);
  std::string log;
  for (const auto& e : fs::recursive_directory_iterator(logFolder.path()))
    if (e.is_regular_file()) log += common::ansiToUtf8(readFile(e.path()));
  const auto count = [&](const std::string& text) {
    long n = 0;
    for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(count("info:页面服务拒绝了数据请求，来源：http://zfcg.example.gov.cn:8443，平台：https://"
                  "zfcg.example.gov.cn:8443\r\n"),
            1)
      << log;
  // The noise has its few lines, not a hundred.
  EXPECT_GT(count("来源：https://noise.example，"), 0);
  EXPECT_LE(count("来源：https://noise.example，"), 20);
}

// Clients of another process that send their request a byte a second and connect again
// whenever the server drops one, as a slow-client attack does. The child of fork uses only
// system calls, so the test's threads do not matter to it.
class SlowClients {
 public:
  SlowClients(int port, int count) {
    counters_ = static_cast<Counters*>(
        ::mmap(nullptr, sizeof(Counters), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (counters_) Counters{};
    pid_ = ::fork();
    if (pid_ == 0) loop(port, count);
  }
  ~SlowClients() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::munmap(counters_, sizeof(Counters));
  }
  int open() const { return counters_->open.load(); }
  int dropped() const { return counters_->dropped.load(); }

 private:
  struct Counters {
    std::atomic<int> open{0}, dropped{0};
  };
  [[noreturn]] void loop(int port, int count) {
    constexpr int kMax = 512;
    static const char kRequest[] = "GET /web/viewer.html HTTP/1.1\r\nX-Slow: ";
    int fds[kMax], sent[kMax];
    count = count < kMax ? count : kMax;
    for (int i = 0; i < count; ++i) fds[i] = -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (long round = 0;; ++round) {
      for (int i = 0; i < count; ++i) {
        if (fds[i] >= 0) {
          char b[512];
          ssize_t n = ::recv(fds[i], b, sizeof b, MSG_DONTWAIT);
          if (n == 0 || (n < 0 && errno != EAGAIN) || n > 0) {
            ::close(fds[i]);
            fds[i] = -1;
            counters_->open--;
            counters_->dropped++;
          }
        }
        if (fds[i] < 0) {
          fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
          if (::connect(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fds[i]);
            fds[i] = -1;
            continue;
          }
          sent[i] = 0;
          counters_->open++;
        }
        if (round % 4 == 0) {  // a byte a second
          char c = sent[i] < int(sizeof kRequest) - 1 ? kRequest[sent[i]] : 'a';
          if (::send(fds[i], &c, 1, MSG_NOSIGNAL) == 1) ++sent[i];
        }
      }
      ::poll(nullptr, 0, 250);
    }
  }
  Counters* counters_ = nullptr;
  pid_t pid_ = -1;
};

// Waits up to `limit` for the condition, looking every 50 ms.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST_F(PageServerTest, SlowClientsOfAnotherProcessHoldNoMoreThanTheirShare) {
  startServer();  // 200 workers, a request time-out of a minute
  SlowClients slow(port, 300);
  // Past the cap, the other process's connections are dropped as they come.
  ASSERT_TRUE(waitFor([&] { return slow.dropped() >= 300 - options.maxForeignConnections; }, std::chrono::seconds(20)))
      << "dropped " << slow.dropped() << " of " << slow.open() + slow.dropped();
  // The program's own requests are answered meanwhile (the bound is curl's time-out, far
  // below the request time-out those clients would otherwise hold every worker for).
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(saveQuery("1", "price", kQuote)).body, R"({"code":"1"})");
    EXPECT_EQ(request(port, "GET", "/web/viewer.html").body, "<html>viewer</html>");
    std::printf(
        "answered in %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()));
  }
}

TEST_F(PageServerTest, HeadersAndBodiesHaveTheirTime) {
  options.headerTimeoutMs = 1000;
  options.requestTimeoutMs = 2000;
  startServer();
  // The program's own connections are not capped: more than the others' share at once, all answered.
  std::vector<std::unique_ptr<SlowBody>> own;
  const std::string body = saveQuery("1", "price", kQuote);
  for (int i = 0; i < options.maxForeignConnections + 8; ++i)
    own.push_back(std::make_unique<SlowBody>(port, body.size()));
  for (auto& c : own) ASSERT_TRUE(c->sendAll(body));
  for (auto& c : own) EXPECT_THAT(c->await(R"({"code":"1"})"), HasSubstr(R"({"code":"1"})"));
  // Headers a byte at a time: cut after the header time-out, not the request time-out.
  {
    SlowBody dribble(port, -1);  // nothing sent yet but the request line and part of the headers
    bool open = true;
    EXPECT_TRUE(
        waitFor([&] { return !(open = dribble.sendAll("a") && dribble.readSome()); }, std::chrono::seconds(10)));
  }
  // A body a byte at a time: cut at the request time-out, and nothing stored.
  fs::remove(data / "S001-P002.price");
  {
    SlowBody slowBody(port, static_cast<long long>(body.size()));
    size_t at = 0;
    EXPECT_TRUE(
        waitFor([&] { return at >= body.size() || !(slowBody.sendAll(body.substr(at++, 1)) && slowBody.readSome()); },
                std::chrono::seconds(15)));
    EXPECT_LT(at, body.size());
  }
  // A body cut short by its sender is no request: half of the data never replaces the file.
  {
    std::string half = body.substr(0, body.find("value_info=") + 11 + 16);
    SlowBody cut(port, static_cast<long long>(body.size()));
    ASSERT_TRUE(cut.sendAll(half));
    cut.closeSending();
    EXPECT_THAT(cut.await("HTTP/1.1 400"), HasSubstr("HTTP/1.1 400"));
  }
  EXPECT_FALSE(fs::exists(data / "S001-P002.price"));
}

TEST_F(PageServerTest, AStoredPageOfManyMegabytesIsSentAsItIsRead) {
  // 6 MB of CP936 on one line, as a large quotation is stored, with breaks of every kind.
  std::string bytes;
  for (int i = 0; bytes.size() < (6u << 20); ++i)
    bytes += i % 1000 == 999 ? "\r\n\r\n\n" : "{\"\xC6\xB7\xC5\xC6\":\"\xBA\xA3\xB6\xFB" + std::to_string(i) + "\"},";
  writeFile(data / "S001-P002.price", bytes);
  auto judged = testutil::run("iconv -f CP936 -t UTF-8 " + testutil::shellQuote((data / "S001-P002.price").string()));
  ASSERT_EQ(judged.exitCode, 0);
  std::string expected;
  for (size_t i = 0; i < judged.output.size(); ++i) {
    char c = judged.output[i];
    if (c == '\r' && i + 1 < judged.output.size() && judged.output[i + 1] == '\n') continue;
    expected += c == '\r' || c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  expected += "\r\n";
  startServer();
  // Replacing the file while readers are at it changes nothing of what they are sent.
  std::vector<std::thread> readers;
  std::vector<Reply> replies(4);
  for (int i = 0; i < 4; ++i) readers.emplace_back([&, i] { replies[i] = get("typeinfo=2&filename=price"); });
  StorePageText(data / "S001-P002.price", "新的报价");
  for (auto& t : readers) t.join();
  for (const Reply& r : replies) {
    EXPECT_EQ(r.status, 200);
    if (r.body.size() < 100) {
      EXPECT_EQ(r.body, "新的报价\r\n");  // came after the save
    } else {
      EXPECT_EQ(r.body.size(), expected.size());
      EXPECT_TRUE(r.body == expected);
      EXPECT_THAT(r.head, HasSubstr("Content-Length: " + std::to_string(expected.size()) + "\r\n"));
    }
  }
}

// A reader that asks for the stored page and then stops reading once the reply's head is in,
// so the server is in the middle of its reply for as long as the reader waits.
class StalledReader {
 public:
  explicit StalledReader(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 16 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    const std::string ask = "GET /?typeinfo=2&filename=price HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kPlatformPage +
                            "\r\n\r\n";
    connected_ = ::send(fd_, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size());
  }
  ~StalledReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Reads until the reply's head is in (or 60 s pass); true when it came.
  bool awaitHead() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (connected_ && got_.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char b[4096];
      ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0) break;
      got_.append(b, static_cast<size_t>(n));
    }
    return got_.find("\r\n\r\n") != std::string::npos;
  }
  // Reads the rest of the reply; its body's length.
  long long drain() {
    long long total = static_cast<long long>(got_.size());
    char b[65536];
    for (ssize_t n; (n = ::recv(fd_, b, sizeof b, 0)) > 0;) total += n;
    return total - static_cast<long long>(got_.find("\r\n\r\n") + 4);
  }
  const std::string& head() const { return got_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string got_;
};

// The program's heap in use, what the replies would take from it.
long long heapInUse() {
  struct mallinfo2 m = ::mallinfo2();
  return static_cast<long long>(m.uordblks + m.hblkhd);
}

TEST_F(PageServerTest, TwentyReadersOfALargeStoredPageHoldLittleAndGiveItBack) {
  // 23 MB of CP936 on one line, as a large quotation is stored.
  std::string bytes;
  bytes.reserve(24u << 20);
  for (int i = 0; bytes.size() < (23u << 20); ++i)
    bytes += "{\"\xC6\xB7\xC5\xC6\":\"\xBA\xA3\xB6\xFB" + std::to_string(i) +
             "\",\"note\":\"abcdefghijklmnopqrstuvwxyz\"},";
  writeFile(data / "S001-P002.price", bytes);
  const long long expected = static_cast<long long>(LoadPageText(data / "S001-P002.price").value().size());
  bytes = std::string();
  startServer();
  const long long before = heapInUse();
  std::vector<std::unique_ptr<StalledReader>> readers;
  for (int i = 0; i < 20; ++i) readers.push_back(std::make_unique<StalledReader>(port));
  for (auto& r : readers) ASSERT_TRUE(r->awaitHead());
  // Every reply is under way and waits for its reader.
  long long during = 0;
  for (int i = 0; i < 10; ++i) {
    during = std::max(during, heapInUse() - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (auto& r : readers) {
    EXPECT_THAT(r->head(), HasSubstr("Content-Length: " + std::to_string(expected) + "\r\n"));
    EXPECT_EQ(r->drain(), expected);
  }
  readers.clear();
  // The workers give their replies back once they see their readers gone.
  const long long kLeftAtMost = 8ll << 20;
  (void)waitFor([&] { return heapInUse() - before < kLeftAtMost; }, std::chrono::seconds(10));
  const long long after = heapInUse() - before;
  std::printf("heap in use: %lld MB during 20 replies, %lld MB after\n", during >> 20, after >> 20);
  // Held whole, each reply would take about three times the file.
  EXPECT_LT(during, 100ll << 20) << "the replies hold " << (during >> 20) << " MB";
  EXPECT_LT(after, kLeftAtMost) << "the replies left " << (after >> 20) << " MB taken";
}

TEST_F(PageServerTest, AnUnansweredMainThreadRefusesTheSave) {
  options.mainThreadTimeout = std::chrono::milliseconds(200);
  startServer();
  main.pause(true);
  EXPECT_EQ(get(saveQuery("1", "price", "x")).body, R"({"code":"0"})");
  main.pause(false);
  EXPECT_FALSE(fs::exists(data / "S001-P002.price"));
}

TEST_F(PageServerTest, SavesAreRefusedWhileABidIsBeingEncrypted) {
  writeFile(data / "S001-P002.price", "kept\r\n");
  startServer();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  EncryptionRunner run;
  ASSERT_TRUE(run.start([released] { released.wait(); }));
  EXPECT_EQ(get(saveQuery("1", "price", "new")).body, R"({"code":"0"})");
  EXPECT_EQ(readFile(data / "S001-P002.price"), "kept\r\n");
  release.set_value();
  run.wait();
  EXPECT_EQ(get(saveQuery("1", "price", "new")).body, R"({"code":"1"})");
}

TEST_F(PageServerTest, TakenPortsAreSkippedAndOnlyLoopbackListens) {
  startServer();
  PageServer second(host, main, package, paths, options);
  auto p = second.startInRange(port, port + 50);
  ASSERT_TRUE(p.has_value());
  EXPECT_GT(*p, port);
  EXPECT_FALSE(second.start(port + 1000));  // already running
  second.stop();
  // Listening on 127.0.0.1 only: the wildcard address of the same port is still free.
  auto r = testutil::run("ss -ltnH 'sport = :" + std::to_string(port) + "'");
  if (r.exitCode == 0) {
    EXPECT_THAT(r.output, HasSubstr("127.0.0.1:" + std::to_string(port)));
    EXPECT_THAT(r.output, ::testing::Not(HasSubstr("0.0.0.0:" + std::to_string(port))));
  }
}

}  // namespace
