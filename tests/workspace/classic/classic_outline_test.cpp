// The classic outline: replies to outline shapes (captions, states, records), refusals and
// malformed replies, the imported-document list file, and entering the workspace with the
// kept outline, a refused or unreachable server and the frame and version checks.
#include "workspace/classic/classic_outline_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/text.h"
#include "support/entry_fakes.h"
#include "support/program_paths.h"
#include "support/testutil.h"
#include "workspace/classic/outline_shape.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"

namespace fs = std::filesystem;
using namespace quenby;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

using outlinetest::shape;

const OutlineAddress kAddress{"http://h/ebid", "PKG_01", "SUP1", "30001"};

// One row per server reply: shape is the expected outline text, empty when the reply is refused or
// malformed, and message is null exactly when the build must succeed; the two flags default to
// false, so only rows that set them expect them raised.
struct ReplyCase {
  const char* name;
  const char* reply;
  const char* shape;
  const char* message;  // refused or malformed: the message shown
  bool noReviewItems = false;
  bool needsAttachment = false;
};

// Trace of the first row, as the expected shape reads (caption[state]{request id}, children in
// parentheses): evaluation parts get state 2 and ids counting from 1 in array order, their items
// state 0 and the server's requestId; each deviation part gets state 14 and id 98, its children
// state 16 and ids 9800, 9801; a quote part with state 4 and id 99 is appended last whatever the
// reply holds. needAttachment "1" on item 1001 raises needsAttachment.
const ReplyCase kReplies[] = {
    {"full",
     R"({"code":"200","data":{"updateVersion":"2","evaluation":[
        {"title":"资格","context":[{"title":"执照","requestId":"1001","scoreRange":"0-5","context":"<p>x</p>","needAttachment":"1","attachmentType":"pdf"},
                                  {"title":"业绩","requestId":"1002","scoreRange":"3"}]},
        {"title":"技术","context":[]}],
       "deviation":[{"title":"偏离","children":[{"title":"技术偏离表","requestPath":"/dev/tech","actionType":1,"sealNeed":1},
                                               {"title":"商务偏离表","requestPath":"","actionType":"2","sealNeed":0}]}]}})",
     "资格[2]{1}(执照[0]{1001},业绩[0]{1002}) 技术[2]{2} 偏离[14]{98}(技术偏离表[16]{9800},商务偏离表[16]{9801}) "
     "报价部分[4]{99}",
     nullptr, false, true},
    {"evaluation present and empty",
     R"({"status":"200","data":{"evaluation":[],"deviation":[{"title":"D","children":[]}]}})",
     "D[14]{98} 报价部分[4]{99}", nullptr, true, false},
    {"no evaluation, no deviation", R"({"code":"200","data":{}})", "报价部分[4]{99}", nullptr},
    {"data as JSON text", R"({"code":"200","data":"{\"evaluation\":[{\"title\":\"A\"}]}"})", "A[2]{1} 报价部分[4]{99}",
     nullptr},
    {"status wins over code", R"({"status":"200","code":"500","msg":"m","data":{}})", "报价部分[4]{99}", nullptr},
    {"status refusal shows message", R"({"status":"500","message":"包已撤销","msg":"x","data":{}})", "", "包已撤销"},
    {"code refusal shows msg", R"({"code":"240002","msg":"token过期","data":{}})", "", "token过期"},
    {"numeric code 200 accepted", R"({"code":200,"data":{}})", "报价部分[4]{99}", nullptr},
    {"reply not an object", R"([1,2])", "", "无法访问政府采购云平台服务!调服务异常。"},
    {"data of the wrong kind", R"({"code":"200","data":5})", "", "无法访问政府采购云平台服务!调服务异常。"},
    {"data text that is not JSON", R"({"code":"200","data":"<html>"})", "", "无法访问政府采购云平台服务!调服务异常。"},
    {"wrong kinds inside are skipped",
     R"({"code":"200","data":{"evaluation":[7,{"title":"B","context":"none"},{"context":[null,{"title":"i"}]}],
       "deviation":{"title":"not a list"}}})",
     "B[2]{2} [2]{3}(i[0]{}) 报价部分[4]{99}", nullptr},
};

// Parameterised over kReplies; each row runs as its own test.
class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTable, GivesTheOutlineOrTheMessage) {
  const ReplyCase& c = GetParam();
  TreeModel tv;
  tv.add(nullptr, "old");  // a build always starts from an empty outline
  // The reply is parsed before the build, so malformed JSON text is not among these rows; every
  // row here is well-formed JSON.
  OutlineBuild b = buildOutlineFromReply(common::Json::parse(c.reply), kAddress, tv);
  // Refused and malformed rows expect the empty shape, so the "old" node must be gone even when
  // the build fails.
  EXPECT_EQ(shape(tv), c.shape);
  if (c.message) {
    EXPECT_FALSE(b.ok());
    EXPECT_EQ(b.message, c.message);
  } else {
    EXPECT_TRUE(b.ok()) << b.message;
  }
  // Both flags are compared on every row, failures included, where they must stay false;
  // noReviewItems is set only for an evaluation list that is present and empty, not for one that
  // is absent.
  EXPECT_EQ(b.noReviewItems, c.noReviewItems);
  EXPECT_EQ(b.needsAttachment, c.needsAttachment);
}

// gtest test names allow only letters, digits and underscores, so every other character of the row
// name, spaces included, becomes '_'.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable, ::testing::ValuesIn(kReplies), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Uses the first reply row to check the stored records behind the shape: part, evaluation item,
// deviation items and the quote part.
TEST(ClassicOutline, RecordsCarryTheServersFieldsAndTheDeviationAddresses) {
  TreeModel tv;
  buildOutlineFromReply(common::Json::parse(kReplies[0].reply), kAddress, tv);
  const TRequest& part = *tv.top(0)->request();
  // A part's title is its caption followed by "部分", its score range is "0" and its name is the
  // bare caption.
  EXPECT_EQ(part.requestTitle, "资格部分");
  EXPECT_EQ(part.scoreRange, "0");
  EXPECT_EQ(part.requestName, "资格");

  TRequest item = *tv.top(0)->child(0)->request();
  TRequest expected;
  expected.requestId = "1001";
  expected.requestName = "执照";
  // An item's title is the server's HTML "context" text, and needAttachment "1" becomes the number
  // 1 with its attachment type kept.
  expected.requestTitle = "<p>x</p>";
  expected.scoreRange = "0-5";
  expected.needAttach = 1;
  expected.attachType = "pdf";
  EXPECT_EQ(item, expected);
  // An item without needAttachment or attachmentType gets 0 and an empty type.
  EXPECT_EQ(tv.top(0)->child(1)->request()->needAttach, 0);
  EXPECT_EQ(tv.top(0)->child(1)->request()->attachType, "");

  const TRequest& dev = *tv.top(2)->child(0)->request();
  EXPECT_EQ(dev.requestPath, "http://h/ebid/dev/tech/PKG_01/SUP1?port=30001");
  // actionType and sealNeed arrive as a number in one child and as text in the other; both end up
  // as text.
  EXPECT_EQ(dev.actionType, "1");
  EXPECT_EQ(dev.sealNeed, "1");
  EXPECT_EQ(dev.bookMark, "");
  const TRequest& dev2 = *tv.top(2)->child(1)->request();
  // An empty requestPath stays empty rather than getting the base, ids and port.
  EXPECT_EQ(dev2.requestPath, "");
  EXPECT_EQ(dev2.actionType, "2");
  EXPECT_EQ(dev2.sealNeed, "0");
  EXPECT_EQ(tv.top(3)->request()->requestTitle, "报价部分");
}

// deviationItemId puts "98" before the index modulo 100 in two digits; withPortParameter joins the
// port with '?' or, when a query is already there, with '&'.
TEST(ClassicOutline, IdsImagesAndPortParameter) {
  EXPECT_EQ(deviationItemId(0), "9800");
  EXPECT_EQ(deviationItemId(7), "9807");
  EXPECT_EQ(deviationItemId(99), "9899");
  EXPECT_EQ(deviationItemId(100), "9800");  // two digits only: the 101st item repeats the first id
  EXPECT_EQ(deviationItemId(123), "9823");

  EXPECT_EQ(withPortParameter("http://h/a", "1"), "http://h/a?port=1");
  EXPECT_EQ(withPortParameter("http://h/a?x=1", "1"), "http://h/a?x=1&port=1");

  TreeModel tv;
  // The node state is derived from the id and the parent: top-level ids 100 and 101 both give 6.
  EXPECT_EQ(AddOutlineNode(tv, "100", "报价一览表盖章", "", 0, "", "", "", nullptr, "", "0")->state(), 6);
  EXPECT_EQ(AddOutlineNode(tv, "101", "分项", "", 0, "", "", "", nullptr, "", "0")->state(), 6);
  TreeNode* dev = AddOutlineNode(tv, "98", "D", "", 0, "", "", "", nullptr, "", "0");
  // Under a node with id 98, a child with id 980000 gets state 16, and its image and selected
  // indexes match.
  TreeNode* printed = AddOutlineNode(tv, "980000", "表盖章", "", 0, "", "", "", dev, "", "");
  EXPECT_EQ(printed->state(), 16);
  EXPECT_EQ(printed->imageIndex(), printed->selectedIndex());
  // A child of that state-16 node gets state 0, so the rule does not carry down a second level.
  EXPECT_EQ(AddOutlineNode(tv, "x", "c", "", 0, "", "", "", printed, "", "")->state(), 0);
}

// Builds a reply with one deviation part of 101 children to show the id wrap in a whole build.
TEST(ClassicOutline, ABigDeviationPartRepeatsItsIdsAfterAHundredItems) {
  common::Json children = common::Json::array();
  for (int j = 0; j < 101; ++j) {
    common::Json item = common::Json::object();
    item.set("title", "t" + std::to_string(j));
    children.push(item);
  }
  common::Json part = common::Json::object();
  part.set("title", "D");
  part.set("children", children);
  common::Json reply = common::Json::object();
  reply.set("code", "200");
  // setPath makes data.deviation an array and the part is pushed into it; there is no evaluation
  // list, so the deviation part is top(0).
  reply.setPath("data.deviation", common::Json::array()).push(part);
  TreeModel tv;
  ASSERT_TRUE(buildOutlineFromReply(reply, kAddress, tv).ok());
  ASSERT_EQ(tv.top(0)->count(), 101);
  // The 101st child repeats id 9800 and is told apart from the first only by its caption.
  EXPECT_EQ(tv.top(0)->child(100)->request()->requestId, "9800");
  EXPECT_EQ(tv.top(0)->child(100)->text(), "t100");
}

// ---- the imported-document list -------------------------------------------------------------

TEST(ClassicFileList, RowsNewAndOldAndTheImportEntryWhenMissing) {
  // Only a1.pdf exists in the bid folder; a2.doc is named in the list but absent.
  TempDir bids;
  writeFile(bids / "a1.pdf", "abc");
  // This clock fills the uptime of rows that lack one, written zero-padded as year-month-day
  // hour:minute:second.
  common::LocalTime now{2024, 5, 20, 9, 3, 7, 0};
  std::string text = R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""},)"
                     R"({"caption":"商务.pdf","subitems":"s1.pdf","uptime":"2024-01-02 03:04:05","filemd5":"ff"},)"
                     R"({"caption":"旧.pdf","subitems":"a1.pdf"},{"caption":"旧.doc","subitems":"a2.doc"},)"
                     R"({"caption":"坏.pdf","subitems":"../a1.pdf"},{"subitems":"nocaption"}]})";
  // Six entries go in and five rows come out: the entry with no caption is dropped.
  auto rows = parseFileList(text, bids.path(), now);
  ASSERT_EQ(rows.size(), 5u);
  // The import entry and a row that already carries uptime and filemd5 come back unchanged.
  EXPECT_EQ(rows[0], (FileListRow{"导入标书文件...", {"导入标书文件...", "", ""}}));
  EXPECT_EQ(rows[1], (FileListRow{"商务.pdf", {"s1.pdf", "2024-01-02 03:04:05", "ff"}}));
  // md5("abc"), RFC 1321 test suite.
  EXPECT_EQ(rows[2], (FileListRow{"旧.pdf", {"a1.pdf", "2024-05-20 09:03:07", "900150983cd24fb0d6963f7d28e17f72"}}));
  // A row whose stored file is missing gets neither time nor hash.
  EXPECT_EQ(rows[3], (FileListRow{"旧.doc", {"a2.doc", "", ""}}));
  // A stored name that leaves the bid folder is not hashed.
  EXPECT_EQ(rows[4], (FileListRow{"坏.pdf", {"../a1.pdf", "2024-05-20 09:03:07", ""}}));

  // A missing list file is not damage: it yields the import entry alone, holding only its single
  // subitem.
  RestoredFileList missing = restoreFileList(bids / "none.filelist", bids.path(), now);
  EXPECT_EQ(missing.rows, (std::vector<FileListRow>{{"导入标书文件...", {"导入标书文件..."}}}));
  EXPECT_TRUE(missing.damage.empty());

  // Kept in the system code page.
  writeFile(bids / "p.filelist", common::utf8ToAnsi(text));
  // Restoring converts the stored code page back, so it yields exactly the rows parseFileList gave
  // from the text.
  RestoredFileList kept = restoreFileList(bids / "p.filelist", bids.path(), now);
  EXPECT_EQ(kept.rows, rows);
  EXPECT_TRUE(kept.damage.empty());
}

// A bid folder as two imports left it: two documents under their stored names, the list that
// names them, and what else lies there (the price table, a copy that is no PDF, a link).
struct ImportedDocuments {
  // The second stored name ends in upper-case ".PDF" and must still be found by the rebuild.
  static constexpr const char* kFirst = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";
  static constexpr const char* kSecond = "0A1B2C3D-0000-4000-8000-00000000000B.PDF";
  TempDir bids;
  TempDir outside;
  std::vector<FileListRow> rows;

  ImportedDocuments() {
    // Besides the two listed documents, the price table, a file without a PDF header and a link
    // out of the folder are written; the damage tests expect found to be 2, so none of these three
    // is listed again.
    writeFile(bids / kFirst, "%PDF-1.4 first");
    writeFile(bids / kSecond, "%PDF-1.4 second");
    writeFile(bids / "price_tbylb.pdf", "%PDF-1.4 price");
    writeFile(bids / "0A1B2C3D-0000-4000-8000-00000000000C.pdf", "no PDF");
    writeFile(outside / "mine.pdf", "%PDF-1.4 mine");
    fs::create_symlink(outside / "mine.pdf", bids / "0A1B2C3D-0000-4000-8000-00000000000D.pdf");
    // Written in this order, seen by an outside clock.
    touch(kFirst, "2024-05-01 08:00:00");
    touch(kSecond, "2024-05-02 09:30:15");
    // The listed rows carry captions, times and MD5 values that differ from what the files
    // themselves give, so a test can tell a row read back from a row found again.
    rows = {{"导入标书文件...", {"导入标书文件...", "", ""}},
            {"资格证明.pdf", {kFirst, "2024-01-02 03:04:05", "m1"}},
            {"技术方案.pdf", {kSecond, "2024-01-03 04:05:06", "m2"}}};
  }
  // Sets a file's modification time through the shell's touch -d, with the path quoted.
  void touch(const char* name, const char* when) {
    auto r = testutil::run("touch -d '" + std::string(when) + "' " + testutil::shellQuote((bids / name).string()));
    ASSERT_EQ(r.exitCode, 0);
  }
  // A document as the rebuild lists it: its stored name, when it was written, its MD5.
  FileListRow found(const char* name, const char* when) {
    // md5sum prints the 32 hex digits of the digest first, so the prefix is the digest.
    auto md5 = testutil::run("md5sum " + testutil::shellQuote((bids / name).string()));
    return {name, {name, when, md5.output.substr(0, 32)}};
  }
};

// One way of damaging the list file, with how many document rows must still be read from it.
struct DamageCase {
  const char* name;
  std::string (*bytes)(const std::string& list);  // the damaged file's bytes from the whole list
  size_t recovered;                               // rows still read from it
};

// clang-format off
const DamageCase kDamage[] = {
    {"empty",        [](const std::string&) { return std::string(); },                       0},
    {"cut short",    [](const std::string& l) { return l.substr(0, l.find(common::utf8ToAnsi("技术方案"))); }, 1},
    {"random bytes", [](const std::string&) { return std::string("\x8F\x00\xFF{\"\x01}[", 8); },  0},
    {"an outline",   [](const std::string&) { return std::string("<?xml version=\"1.0\"?><tree2xml state=\"1\"/>"); }, 0},
    {"no rows",      [](const std::string&) { return std::string(R"({"data":[]})"); },       0},
    {"another list", [](const std::string&) { return std::string(R"({"code":"200","data":[{"packageId":"P1"}]})"); }, 0},
};
// clang-format on

TEST(ClassicFileList, ADamagedListIsBuiltAgainFromWhatIsLeftAndTheBidFolder) {
  // Each case builds a fresh bid folder, so no file left by one case affects the next.
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(c.name);
    ImportedDocuments docs;
    // The list is written in the system code page, as the program stores it.
    const std::string list = common::utf8ToAnsi(fileListText(docs.rows));
    writeFile(docs.bids / "x.filelist", c.bytes(list));

    // An empty clock is passed; the rows found again take their time from the file's modification
    // time, as docs.found expects.
    RestoredFileList r = restoreFileList(docs.bids / "x.filelist", docs.bids.path(), {});

    // Every case is reported as damage, and each of the two documents is either read back or found
    // again: recovered plus found is always 2.
    EXPECT_FALSE(r.damage.empty());
    EXPECT_EQ(r.recovered, c.recovered);
    EXPECT_EQ(r.found, 2 - c.recovered);
    // Rows read back keep their own caption, time and MD5; the others are found by name.
    std::vector<FileListRow> expected = {{"导入标书文件...", {"导入标书文件..."}},
                                         c.recovered > 0 ? docs.rows[1]
                                                         : docs.found(docs.kFirst, "2024-05-01 08:00:00"),
                                         c.recovered > 1 ? docs.rows[2]
                                                         : docs.found(docs.kSecond, "2024-05-02 09:30:15")};
    EXPECT_EQ(r.rows, expected);
    // The file itself is left for the caller to keep aside.
    EXPECT_EQ(readFile(docs.bids / "x.filelist"), c.bytes(list));
  }

  // Rows without the import entry are read, the entry put in front.
  {
    ImportedDocuments docs;
    const std::string list = common::utf8ToAnsi(fileListText(docs.rows));
    // Cuts the import entry's object out of an intact list, from the first caption up to just past
    // the first "},".
    writeFile(docs.bids / "x.filelist", list.substr(0, list.find("{\"caption\"")) + list.substr(list.find("},{") + 2));
    RestoredFileList r = restoreFileList(docs.bids / "x.filelist", docs.bids.path(), {});
    // A list that only lacks the import entry is not damage; the entry is put back in front and
    // the other rows are kept as written.
    EXPECT_TRUE(r.damage.empty());
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0], (FileListRow{"导入标书文件...", {"导入标书文件..."}}));
    EXPECT_EQ(r.rows[2], docs.rows[2]);
  }

  // A folder in its place.
  ImportedDocuments docs;
  // A directory where the list should be is reported with its own damage text, and both documents
  // are still found again.
  fs::create_directory(docs.bids / "x.filelist");
  RestoredFileList r = restoreFileList(docs.bids / "x.filelist", docs.bids.path(), {});
  EXPECT_EQ(r.damage, "not a regular file");
  EXPECT_EQ(r.found, 2u);
}

// ---- entering the workspace -----------------------------------------------------------------

struct FakeClassicView : IClassicWorkspaceView {
  std::vector<std::string> messages;
  std::string title, step;
  std::map<ClassicControl, bool> visible, enabled;
  std::vector<ClassicControl> highlighted;
  std::vector<MainPage> pages, hosts;
  std::string docPage, priceUrl;
  std::vector<FileListRow> fileRows;
  int terminates = 0;

  void showMessage(const std::string& t) override { messages.push_back(t); }
  void setApplicationTitle(const std::string& t) override { title = t; }
  void setStepCaption(const std::string& t) override { step = t; }
  void setControlVisible(ClassicControl c, bool v) override { visible[c] = v; }
  void setControlEnabled(ClassicControl c, bool e) override { enabled[c] = e; }
  void highlightButton(ClassicControl c) override { highlighted.push_back(c); }
  void showPage(MainPage p) override { pages.push_back(p); }
  void placeSigningHost(MainPage p) override { hosts.push_back(p); }
  void showDocumentPage(const std::string& n) override { docPage = n; }
  void loadPriceUrl(const std::string& u) override { priceUrl = u; }
  void setFileListRows(const std::vector<FileListRow>& r) override { fileRows = r; }
  // Counts termination requests instead of ending the test process.
  void requestTerminate() override { ++terminates; }
};

class EnterClassic : public ::testing::Test {
 protected:
  TempDir folder;
  FakeClassicView view;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  ServerPolicy policy;
  ProjectRow row;
  bool haveRow = true;
  std::vector<std::string> logLines;
  entrytest::FakePackageShell shell;
  entrytest::FakeFrameSetup frameSetup;
  entrytest::FakeOutlineSelection outline;
  // The fixed clock supplies the stamp appended to the names of working files set aside as
  // damaged.
  testutil::FixedClock clock{testutil::localTime(2024, 5, 20, 9, 0, 0)};
  std::unique_ptr<THttpInteract> http;
  ProgramPaths paths;

  void SetUp() override {
    // Working files for the package go under folder/data, and the bid documents under folder/bids,
    // which exists from the start.
    paths = testsupport::startedProgramPaths(folder.path());
    paths.bidDocumentRoot = folder / "bids";
    fs::create_directories(paths.bidDocumentRoot);
    session.supplierId = "SUP1";
    package.setIdentity("PKG01", "SUP1-PKG01", folder / "data");
    package.setNames("设备采购(1)", {}, "1");
    session.caClientVersion = "2.0";
    session.tenderFileUrl = "http://127.0.0.1:1/ebid/services/tenderFile?wsdl";
    // This port is what the price address and deviation addresses end in.
    w.priceport = "30001";
    row.caption = "设备采购";
    row.subItems[siPackageId] = "PKG01";
    row.subItems[siCA] = "HRPT";
    // The row stands for the project selected in the list; the version checks and the frame
    // preparation read their settings from these subItems.
    row.subItems[siUpdateVersion] = "3";
    row.subItems[siSystemName] = "投标客户端";
    row.subItems[siQrCodeEnable] = "1";
    row.subItems[siBidforId] = "BID-9";
    row.subItems[siOfferPdfName] = "报价一览表";
    row.subItems[siCaKeyCheck] = "1";
    row.subItems[siEnvironmentVersion] = "env7";
    HttpInteractOptions o;
    o.log = [this](std::string_view l) { logLines.emplace_back(l); };
    o.ignoreCertificateErrors = [] { return false; };
    // Port 1 on the local host has no listener, so every server call fails quickly within the
    // short connect timeout.
    o.connectTimeoutMs = 500;
    http = std::make_unique<THttpInteract>(o, "http://127.0.0.1:1/ebid");  // nothing listens there
  }

  // A fresh controller per call: only the window state, package, policy, session, fakes and files
  // carry over between entries.
  bool enter() {
    // A null row stands for no project being selected.
    shell.row = haveRow ? &row : nullptr;
    ClassicOutlineController c(view, w, paths, session, policy, *http, shell, frameSetup, outline,
                               [this](std::string_view l) { logLines.emplace_back(l); });
    return c.btnBidMngClick();
  }
  // Path of one of the package's working files, named by the package key plus the given extension.
  fs::path data(const std::string& ext) { return folder / "data" / (package.packageKey() + ext); }
};

// A bid folder that does not exist stops entry with its path in the message and opens the settings
// once.
TEST_F(EnterClassic, MissingBidFolderOrSelectionStops) {
  paths.bidDocumentRoot = folder / "gone";
  EXPECT_FALSE(enter());
  EXPECT_THAT(view.messages, ElementsAre("请检查投标文件保存路径【" + (folder / "gone").string() + "】是否有效！"));
  EXPECT_EQ(shell.settingsOpened, 1);

  view.messages.clear();
  paths.bidDocumentRoot = folder / "bids";
  haveRow = false;
  // Without a selected project entry stops before any frame is prepared.
  EXPECT_FALSE(enter());
  EXPECT_THAT(view.messages, ElementsAre("未选择投标项目!"));
  EXPECT_TRUE(frameSetup.prepared.empty());
}

// Tips type 1 only warns and still enters; type 0 blocks entry and goes back to the list page.
TEST_F(EnterClassic, CertificateClientVersionWarnsOrBlocks) {
  row.subItems[siCaVersionCheckEnable] = "1";
  row.subItems[siCaMinVersion] = "3.1";
  row.subItems[siCaVersionTipsTitle] = "请升级签章客户端";
  row.subItems[siCaVersionTipsType] = "1";
  EXPECT_TRUE(enter());
  EXPECT_EQ(view.messages.front(), "请升级签章客户端");
  // The minimum and the actual client version are both recorded in the window state.
  EXPECT_EQ(w.caMinVersion, "3.1");
  EXPECT_EQ(w.caVersion_bd, "2.0");

  view = FakeClassicView{};
  row.subItems[siCaVersionTipsType] = "0";
  // The unparsable version "x.y" makes the comparison raise, which counts as the version being too
  // low.
  session.caClientVersion = "x.y";  // a check that raises counts as failed
  EXPECT_FALSE(enter());
  EXPECT_THAT(view.messages, ElementsAre("请升级签章客户端"));
  EXPECT_THAT(view.pages, ElementsAre(MainPage::List));

  view = FakeClassicView{};
  session.caClientVersion = "3.1";
  // A client that meets the minimum gets no tip first.
  EXPECT_TRUE(enter());
  EXPECT_NE(view.messages.front(), "请升级签章客户端");
}

TEST_F(EnterClassic, UnreachableServerStillEntersWithAnEmptyOutlineAndSetsTheParameters) {
  package.setIdentity("PKG_01", "SUP1-PKG01", folder / "data");
  EXPECT_TRUE(enter());
  EXPECT_THAT(view.messages, ElementsAre("无法访问政府采购云平台服务!调服务异常。"));
  // The tree is left empty yet tagged 1, and with no kept outline the package check is never
  // called.
  EXPECT_TRUE(w.tv.empty());
  EXPECT_EQ(w.tv.Tag, 1);
  EXPECT_EQ(shell.checks, 0);  // no kept outline: nothing to check

  EXPECT_EQ(w.Is_zgys, "1");
  EXPECT_EQ(w.price_Islosd, "0");
  EXPECT_EQ(w.FUrl, "http://127.0.0.1:1/ebid");
  // The server base is what tenderFileUrl holds before "/services/", followed by
  // "/quote/qryQuote/", package id, supplier id and the port parameter.
  EXPECT_EQ(view.priceUrl, "http://127.0.0.1:1/ebid/quote/qryQuote/PKG_01/SUP1?port=30001");
  EXPECT_EQ(w.priceurl, view.priceUrl);
  EXPECT_EQ(view.title, "投标客户端");
  EXPECT_EQ(view.step, "当前步骤:标书应答");
  EXPECT_EQ(policy.sealTools, SealTools::PhoneAndKey);
  EXPECT_EQ(package.offerTableName(), "报价一览表");
  EXPECT_TRUE(policy.checkCertWhiteList);
  EXPECT_FALSE(package.encrypted());
  // The frame is prepared from the row's authority and environment version, joined by '/'.
  EXPECT_THAT(frameSetup.prepared, ElementsAre("HRPT/env7"));
  // The bid folder is the bid root plus the package name from setNames, not the row caption, and
  // entry creates it.
  EXPECT_EQ(package.bidFolderText(), (folder / "bids").string() + "/设备采购(1)");
  EXPECT_TRUE(fs::is_directory(package.bidFolderText()));
  EXPECT_EQ(package.decryptFolder(), "/decryptdir/SUP1-PKG01/");
  EXPECT_EQ(w.curpcval, 1);
  EXPECT_THAT(view.pages, ElementsAre(MainPage::Workspace));
  EXPECT_EQ(view.docPage, "doc");
  EXPECT_FALSE(view.visible.at(ClassicControl::pnlJM_Saas));
  EXPECT_FALSE(view.visible.at(ClassicControl::ListView1));
  EXPECT_FALSE(view.enabled.at(ClassicControl::Pricesave));
  EXPECT_TRUE(view.enabled.at(ClassicControl::btnPreview));
  // With no list file the document list shows the import entry alone.
  EXPECT_EQ(view.fileRows, (std::vector<FileListRow>{{"导入标书文件...", {"导入标书文件..."}}}));
}

TEST_F(EnterClassic, AQuestionMarkInTheServerAddressGivesAnAmpersandPort) {
  // The "?site=2" stays in the server base, so the port parameter is joined with '&'.
  session.tenderFileUrl = "http://127.0.0.1:1/ebid?site=2/services/tenderFile?wsdl";
  enter();
  EXPECT_EQ(view.priceUrl, "http://127.0.0.1:1/ebid?site=2/quote/qryQuote/PKG01/SUP1&port=30001");
}

TEST_F(EnterClassic, AFrameThatCannotBeCreatedEndsTheProgram) {
  // The frame setup throws, which shows the install message, requests termination once and logs
  // "error:" with the exception text.
  frameSetup.error = std::make_exception_ptr(std::runtime_error("no control"));
  EXPECT_FALSE(enter());
  EXPECT_THAT(view.messages,
              ElementsAre("签章控件加载失败，请下载并安装最新版本后重试。详请登录系统，查看“应标-客户端下载”界面。"));
  EXPECT_EQ(view.terminates, 1);
  EXPECT_THAT(logLines, ::testing::Contains("error:no control"));

  // An authority without a frame asks for none.
  row.subItems[siCA] = "OTHER";
  view = FakeClassicView{};
  EXPECT_TRUE(enter());
  EXPECT_EQ(view.terminates, 0);
}

TEST_F(EnterClassic, KeptOutlineIsReloadedAndNavigatedToItsFirstDocument) {
  TreeModel& tv = w.tv;
  // Builds and saves an outline to the package's working files, then clears the live tree, so
  // entry must load it from disk.
  TreeNode* part = AddOutlineNode(tv, "1", "资格", "", 0, "", "", "", nullptr, "资格部分", "0");
  part->setState(oiReviewPartImported);
  part->request()->bookMark = "/bids/x.pdf";
  AddOutlineNode(tv, "1001", "执照", "pdf", 1, "", "", "", part, "<p/>", "0-5");
  // The tag, bid id and attachment flag are saved with the outline; the row's own bid id BID-9
  // must not replace the kept one.
  tv.Tag = 3;
  w.gBidForId = "BID-KEPT";
  w.gNeedAttatchMent = 1;
  SaveOutlineTree(w, "/opt/quenby/Quenby");
  tv.clear();
  writeFile(data(".filelist"),
            common::utf8ToAnsi(R"({"data":[{"caption":"a.pdf","subitems":"s.pdf","uptime":"t","filemd5":"m"}]})"));

  EXPECT_TRUE(enter());
  // A kept outline is checked with the package shell once, and a clean load shows no message.
  EXPECT_EQ(shell.checks, 1);
  EXPECT_TRUE(view.messages.empty()) << view.messages.front();
  // The part keeps the state set before saving, and the first top node is selected.
  EXPECT_EQ(shape(w.tv), "资格[3]{1}(执照[0]{1001})");
  EXPECT_EQ(w.tv.top(0)->child(0)->request()->needAttach, 1);
  EXPECT_EQ(w.gBidForId, "BID-KEPT");
  EXPECT_THAT(outline.selected, ElementsAre(w.tv.top(0)));
  EXPECT_TRUE(view.visible.at(ClassicControl::imgEncrypt));
  EXPECT_TRUE(package.encrypted());
  EXPECT_THAT(view.highlighted, ElementsAre(ClassicControl::btnBidMng, ClassicControl::RightButton1));
  EXPECT_TRUE(view.enabled.at(ClassicControl::btnUploadAttach));
  // A list without the import entry gets it back in front: nothing could be imported without.
  EXPECT_EQ(view.fileRows,
            (std::vector<FileListRow>{{"导入标书文件...", {"导入标书文件..."}}, {"a.pdf", {"s.pdf", "t", "m"}}}));
}

TEST_F(EnterClassic, ADamagedDocumentListIsKeptAsideAndListedAgainFromTheBidFolder) {
  // The list file holds broken JSON; one stored document lies in the package's bid folder.
  const fs::path bid = folder / "bids" / "设备采购(1)";
  const char* stored = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";
  writeFile(bid / stored, "%PDF-1.4 a");
  const std::string damaged = R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","upt)";
  writeFile(data(".filelist"), damaged);

  EXPECT_TRUE(enter());

  ASSERT_FALSE(view.messages.empty());
  // The message names the list file, the aside name built from its file name and the clock stamp,
  // and the count of documents listed again; the sentence about stored names follows because no
  // original name could be read.
  EXPECT_EQ(view.messages[0],
            "已导入标书文件列表“" + data(".filelist").string() +
                "”已损坏，无法读取。原文件已改名为“SUP1-PKG01.filelist.damaged-20240520090000”保留。"
                "已按投标文件夹中的文件重新列出1个已导入的标书文件。"
                "无法读出原文件名的，以投标文件夹中的存储文件名显示；已从列表删除的文件也会重新列出。");
  // The damaged bytes are moved aside unchanged under the stamped name, and the parser's reason
  // goes to the log.
  EXPECT_EQ(readFile(folder / "data" / "SUP1-PKG01.filelist.damaged-20240520090000"), damaged);
  ASSERT_EQ(view.fileRows.size(), 2u);
  EXPECT_EQ(view.fileRows[1].caption, stored);
  EXPECT_EQ(view.fileRows[1].subItems[0], stored);
  EXPECT_THAT(logLines, Contains(HasSubstr("not JSON")));
  // Written again as listed: the next opening reads it without a word.
  RestoredFileList again = restoreFileList(data(".filelist"), bid, {});
  EXPECT_TRUE(again.damage.empty());
  ASSERT_EQ(again.rows.size(), 2u);
  EXPECT_EQ(again.rows[1], view.fileRows[1]);
}

// A run killed after the damaged list went aside and before the new one was written (what
// earlier builds left: the list gone, its damaged copy aside): the next opening lists again
// from that copy and the bid folder, with the message, never an empty list.
TEST_F(EnterClassic, ADocumentListRecoveryKilledHalfWayIsFinished) {
  const fs::path bid = folder / "bids" / "设备采购(1)";
  const char* stored = "0A1B2C3D-0000-4000-8000-00000000000A.pdf";
  writeFile(bid / stored, "%PDF-1.4 a");
  const std::string damaged =
      R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""},)"
      R"({"caption":"资格.pdf","subitems":"0A1B2C3D-0000-4000-8000-00000000000A.pdf",)"
      R"("uptime":"2024-05-01 10:00:00","filemd5":"abc"},{"capt)";
  // Only the aside copy exists, not the list file itself; its stamp is an earlier one than the
  // fixed clock's.
  const fs::path aside = folder / "data" / "SUP1-PKG01.filelist.damaged-20240519080000";
  writeFile(aside, common::utf8ToAnsi(damaged));

  EXPECT_TRUE(enter());
  ASSERT_FALSE(view.messages.empty());
  // The copy's document row is read back, so the message lacks the sentence about stored names,
  // and the aside name is the existing copy's.
  EXPECT_EQ(view.messages[0], "已导入标书文件列表“" + data(".filelist").string() +
                                  "”已损坏，无法读取。原文件已改名为“SUP1-PKG01.filelist.damaged-20240519080000”保留。"
                                  "已按投标文件夹中的文件重新列出1个已导入的标书文件。");
  ASSERT_EQ(view.fileRows.size(), 2u);
  // The recovered row keeps the copy's caption, time and MD5 rather than those of the file on
  // disk.
  EXPECT_EQ(view.fileRows[1], (FileListRow{"资格.pdf", {stored, "2024-05-01 10:00:00", "abc"}}));
  EXPECT_EQ(readFile(aside), common::utf8ToAnsi(damaged));
  // Finished: written, and read without a word next time.
  view = FakeClassicView{};
  // The second entry finds the list written and shows no list message.
  EXPECT_TRUE(enter());
  EXPECT_EQ(view.fileRows.size(), 2u);
  for (const std::string& m : view.messages) EXPECT_EQ(m.find("已导入标书文件列表"), std::string::npos) << m;
}

TEST_F(EnterClassic, KeptOutlineProblems) {
  // A damaged outline file (not well-formed, or no element at all): said so, kept aside, and
  // the outline asked of the server again (here unreachable); the damaged file stays in its
  // place until an outline is there to write over it, and the other working files stay.
  writeFile(data(".price"), "{}\r\n");
  const fs::path aside = folder / "data" / "SUP1-PKG01.tree.damaged-20240520090000";
  for (const char* bytes : {"<tree2xml state=", "<?xml version=\"1.0\"?>"}) {
    SCOPED_TRACE(bytes);
    view = FakeClassicView{};
    // Removed before each pass so each one starts without an aside copy under the same stamped
    // name.
    fs::remove(aside);
    writeFile(data(".tree"), bytes);
    EXPECT_TRUE(enter());
    // The user is told which file and where it went; the parser's words go to the log only.
    EXPECT_THAT(view.messages,
                ElementsAre("无法访问政府采购云平台服务!调服务异常。",
                            "应答大纲文件“" + data(".tree").string() +
                                "”已损坏，无法读取。原文件已改名为“SUP1-PKG01.tree.damaged-20240520090000”保留。"
                                "将从服务器重新获取应答大纲。本次未能获取，请稍后重新打开本项目，届时将再次获取并恢复"
                                "。"));
    // The damaged outline stays in its place, and an identical copy lies aside.
    EXPECT_EQ(testutil::readFile(data(".tree")), bytes);
    EXPECT_EQ(testutil::readFile(aside), bytes);
    EXPECT_TRUE(fs::exists(data(".price")));
  }
  EXPECT_THAT(logLines, Contains(HasSubstr("tree file is not well-formed XML")));

  // The check restarted the program: nothing further.
  MainWindowState kept{package};
  AddOutlineNode(kept.tv, "99", "报价部分", "", 0, "", "", "", nullptr, "报价部分", "0");
  kept.tv.Tag = 1;
  SaveOutlineTree(kept, "/opt/quenby/Quenby");
  view = FakeClassicView{};
  // A Restart verdict stops entry without showing any page or message.
  shell.check.verdict = PackageVerdict::Restart;
  EXPECT_FALSE(enter());
  EXPECT_TRUE(view.pages.empty());
  EXPECT_TRUE(view.messages.empty());

  // The check itself failed: the kept outline stays.
  view = FakeClassicView{};
  shell.check.verdict = PackageVerdict::Keep;
  // The check throws an interface error: the unreachable-server message is shown, entry goes on,
  // and the loaded outline is kept.
  shell.checkError = std::make_exception_ptr(InterfaceError("down"));
  EXPECT_TRUE(enter());
  EXPECT_THAT(view.messages, ElementsAre("无法访问政府采购云平台服务!调服务异常。"));
  EXPECT_EQ(shape(w.tv), "报价部分[4]{99}");
}

}  // namespace
