// The classic workspace's documents without a display or a frame: the ".filelist" written and
// read back whatever the names hold, the import's limits and messages, assigning and removing
// documents, page-mark texts, the outline following a placed seal, and the selected node's
// document shown again in an emptied frame.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "common/text.h"
#include "support/classic_fakes.h"
#include "support/document_frame.h"
#include "support/failing_copier.h"
#include "support/pdf_kinds.h"
#include "support/saved_outline.h"
#include "support/testutil.h"
#include "workspace/classic/classic_file_list.h"
#include "workspace/classic/classic_outline.h"
#include "workspace/classic/classic_seal_callbacks.h"
#include "workspace/classic/document_import.h"
#include "workspace/classic/outline_shape.h"
#include "workspace/classic/page_marks.h"
#include "workspace/package/package_identity.h"

namespace fs = std::filesystem;
using namespace quenby;
using classictest::FakePage;
using classictest::SavedOutline;
using outlinetest::shape;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Rows as read back from the file: the import entry carries two empty sub-items there.
std::vector<FileListRow> padded(std::vector<FileListRow> rows) {
  for (FileListRow& r : rows) r.subItems.resize(3);
  return rows;
}

// A sound one-page PDF; each body gives another file.
std::string pdfText(const std::string& body) { return pdfkinds::commentedPdf(1, body); }

struct ClassicDocuments : ::testing::Test {
  TempDir dir;
  FakePage page;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  ServerPolicy policy;
  ClassicContext ctx{page, w, session, policy, {}, page};
  PageMarks marks{ctx};
  ClassicNavigation nav{ctx, marks};
  int names = 0;
  testutil::FixedClock clock{testutil::localTime(2024, 5, 20, 9, 30, 0)};
  DocumentImport docs{ctx, nav, [this] { return "DOC" + std::to_string(++names); }};

  void SetUp() override {
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "bids");
    package.setIdentity("", "SUP1-PKG1", dir / "data");
    package.setBidFolder(dir / "bids");
    policy.singleFileSizeMb = 1;
    w.gCA = "BJCA";  // no frame exists: the documents' own rules only
    w.pdfCountLimit = "-1";
    docs.setRows({FileListRow{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}}});
    TreeNode* part = AddOutlineNode(w.tv, "1", "资格审查", "", 0, "", "", "", nullptr, "资格审查部分", "0");
    AddOutlineNode(w.tv, "1001", "营业执照", "", 0, "", "", "", part, "<p>x</p>", "0");
    AddOutlineNode(w.tv, "2", "技术部分", "", 0, "", "", "", nullptr, "技术部分部分", "0");
  }

  std::string file(const std::string& name, const std::string& bytes) {
    fs::path p = dir / "in" / name;
    writeFile(p, bytes);
    return p.string();
  }
  void import(const std::string& path) {
    page.files = {path};
    page.fileRow = 0;
    docs.ListView1Click();
  }
};

TEST(FileListText, EveryNameReadsBack) {
  const std::vector<FileListRow> rows = {
      {std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}},
      {R"(报价"最终"版\附件.pdf)", {"A1B2.pdf", "2024-05-20 09:30:00", "0123456789abcdef0123456789abcdef"}},
      {"tab\tand\nline 😀 €.pdf", {"C3.pdf", "2024-05-21 10:00:00", "fedcba9876543210fedcba9876543210"}},
  };
  std::string text = fileListText(rows);
  EXPECT_EQ(text.find(' ', text.find("uptime")), text.find("09:30:00") - 1) << "no blanks but inside values";
  EXPECT_TRUE(text.starts_with(
      R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""},)"));
  TempDir dir;
  writeFile(dir / "x.filelist", common::utf8ToAnsi(text));
  auto back = restoreFileList(dir / "x.filelist", dir.path(), {}).rows;
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i].caption, rows[i].caption);
    EXPECT_EQ(back[i].subItems, padded(rows)[i].subItems);
  }
}

TEST(PageMarkText, EntriesAlternateAndIgnoreTheTail) {
  auto e = pageMarkEntries("3*5*7*tail");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0], (PageMarkEntry{"开始位置：3", "3"}));
  EXPECT_EQ(e[1], (PageMarkEntry{"结束位置：5", "5"}));
  EXPECT_EQ(e[2].caption, "开始位置：7");
  EXPECT_EQ(marksText(e), "3*5*7*");
  EXPECT_TRUE(pageMarkEntries("C:/bids/doc.pdf").empty());
}

TEST_F(ClassicDocuments, ImportRefusesWithTheMessagesAndKeepsTheList) {
  std::string exact = file("正好.pdf", pdfkinds::soundPdf(2, 1048576));
  ASSERT_EQ(fs::file_size(exact), 1048576u);
  import(exact);
  ASSERT_TRUE(page.messages.empty()) << page.messages[0];
  ASSERT_EQ(docs.rows().size(), 2u);
  EXPECT_EQ(docs.rows()[1].caption, "正好.pdf");
  EXPECT_EQ(docs.rows()[1].subItems[0], "DOC1.pdf");
  EXPECT_EQ(docs.rows()[1].subItems[1], "2024-05-20 09:30:00");
  EXPECT_TRUE(fs::exists(dir / "bids" / "DOC1.pdf"));

  struct Case {
    std::string path, message;
  } cases[] = {
      {file("big.pdf", "%PDF-1.7\n" + std::string(1048576 - 8, 'z')), "文件大小不得超过1兆！"},
      {file("v2.pdf", "%PDF-2.0\nbody"), "不是有效的PDF文件，无法导入！"},
      {file("note.pdf", "hello world"), "不是有效的PDF文件，无法导入！"},
      {file("same content.pdf", testutil::readFile(exact)), "文件重复，请重新选择文件！"},
      // Checked before anything is copied: no copy of it stays in the bid folder.
      {file("加密.pdf", testutil::readFile(pdfkinds::encryptedPdf(dir / "in" / "locked.pdf", "user", "owner"))),
       "“加密.pdf”不是有效的PDF文件（需要密码才能打开），无法导入！"},
      {file("空白.pdf", pdfkinds::soundPdf(0)), "“空白.pdf”不是有效的PDF文件（没有页面），无法导入！"},
  };
  for (const Case& c : cases) {
    page.messages.clear();
    import(c.path);
    ASSERT_EQ(page.messages.size(), 1u) << c.path;
    EXPECT_EQ(page.messages[0], c.message) << c.path;
  }
  EXPECT_EQ(docs.rows().size(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bids"), fs::directory_iterator()), 1);

  // The count limit is checked before the file is looked at.
  w.pdfCountLimit = "1";
  page.messages.clear();
  import(file("other.pdf", pdfText("other")));
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0], "导入标书数量控制：本项目可导入标书数量为1！");
  // Cancelling the dialog does nothing.
  page.messages.clear();
  page.fileRow = 0;
  docs.ListView1Click();
  EXPECT_TRUE(page.messages.empty());
}

// A full disk is told as such, with the file that could not be written; any other failure of
// the copy keeps the message that asks to check the bid folder. Nothing is listed either way.
TEST_F(ClassicDocuments, ImportOnAFullDiskSaysSo) {
  testsupport::FailingCopier copier;
  DocumentImport failing{ctx, nav, [] { return std::string("DOCX"); }, copier};
  failing.setRows(docs.rows());
  const std::string chosen = file("a.pdf", pdfText("a"));
  const std::string copy = (dir / "bids" / "DOCX.pdf").string();
  struct Case {
    int err;
    std::string message;
  } cases[] = {
      {ENOSPC, "磁盘空间不足，无法写入文件：" + copy},
      {EDQUOT, "磁盘空间不足，无法写入文件：" + copy},
      {EACCES, "“" + chosen + "”导入失败，请检查系统设置的投标文件路径是否正确，或换个路径。"},
      {EFBIG, "“" + chosen + "”导入失败，请检查系统设置的投标文件路径是否正确，或换个路径。"},
  };
  for (const Case& c : cases) {
    copier.err = c.err;
    page.messages.clear();
    page.files = {chosen};
    page.fileRow = 0;
    failing.ListView1Click();
    EXPECT_EQ(page.messages, std::vector<std::string>{c.message}) << c.err;
    EXPECT_EQ(failing.rows().size(), 1u);
  }
  EXPECT_FALSE(fs::exists(package.workingFile(WorkingFile::FileList)));
}

TEST_F(ClassicDocuments, AssignAndRemoveFollowTheParts) {
  import(file("a.pdf", pdfText("a")));
  import(file("b.pdf", pdfText("b")));
  ASSERT_EQ(docs.rows().size(), 3u);
  // The list file holds both documents and reads back.
  auto kept = restoreFileList(package.workingFile(WorkingFile::FileList), dir / "bids", {}).rows;
  EXPECT_EQ(kept, padded(docs.rows()));

  TreeNode* part = w.tv.top(0);
  TreeNode* item = part->child(0);
  item->request()->bookMark = "1*2*";
  item->setState(oiReviewItemMarked);
  // Selected item: its part gets the document, the item keeps its marks.
  w.tv.select(item);
  page.fileRow = 1;
  docs.ListView1Click();
  EXPECT_EQ(part->state(), oiReviewPartImported);
  EXPECT_EQ(part->request()->bookMark, (dir / "bids" / "DOC1.pdf").string());
  EXPECT_EQ(item->request()->bookMark, "1*2*");
  // The same document again on the part itself.
  w.tv.select(part);
  page.messages.clear();
  docs.ListView1Click();
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0], "该部分已经对应了此文件！");
  // The other document on the part itself: the items lose their marks.
  page.fileRow = 2;
  docs.ListView1Click();
  EXPECT_EQ(part->request()->bookMark, (dir / "bids" / "DOC2.pdf").string());
  EXPECT_EQ(shape(w.tv), "资格审查[3]{1}(营业执照[0]{1001}) 技术部分[2]{2}");
  EXPECT_EQ(item->request()->bookMark, "");

  // Removing: row 0 is refused; Cancel keeps the row; OK resets the parts that used it.
  page.fileRow = 0;
  page.messages.clear();
  docs.N3Click();
  EXPECT_EQ(page.messages, std::vector<std::string>{"此项不允许删除！"});
  page.fileRow = 2;
  page.confirmAnswer = false;
  docs.N3Click();
  EXPECT_EQ(docs.rows().size(), 3u);
  page.confirmAnswer = true;
  docs.N3Click();
  EXPECT_EQ(docs.rows().size(), 2u);
  EXPECT_EQ(shape(w.tv), "资格审查[2]{1}(营业执照[0]{1001}) 技术部分[2]{2}");
  EXPECT_EQ(part->request()->bookMark, "");
  EXPECT_TRUE(fs::exists(dir / "bids" / "DOC2.pdf"));  // the file stays
  EXPECT_EQ(restoreFileList(package.workingFile(WorkingFile::FileList), dir / "bids", {}).rows.size(), 2u);
}

// Selecting the price part asks the page for the package's quotation page.
TEST_F(ClassicDocuments, ThePricePartShowsTheQuotationPage) {
  w.priceurl = "http://127.0.0.1:1/ebid/quote/qryQuote/PKG1/SUP1?port=30001";
  TreeNode* price = AddOutlineNode(w.tv, "3", "报价部分", "", 0, "", "", "", nullptr, "", "0");
  price->setState(oiPricePart);
  nav.selectOutlineNode(price);
  EXPECT_EQ(w.tv.selected(), price);
  EXPECT_EQ(page.quotationPages, std::vector<std::string>{w.priceurl});
  EXPECT_EQ(price->request()->bookMark, package.workingFile(WorkingFile::Price).string());
}

TEST_F(ClassicDocuments, ARowNamingAPathOutsideTheBidFolderIsNotOpened) {
  docs.setRows({FileListRow{std::string(kImportEntryCaption), {std::string(kImportEntryCaption)}},
                FileListRow{"x.pdf", {"../../etc/passwd", "", ""}}});
  w.tv.select(w.tv.top(0));
  page.fileRow = 1;
  docs.ListView1Click();
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0], "文件列表中的文件名无效：../../etc/passwd");
  EXPECT_EQ(w.tv.top(0)->state(), oiReviewPart);
}

TEST_F(ClassicDocuments, APlacedSealMarksEveryPartOfThatDocument) {
  w.gCA = "FJCA_KT";  // its callbacks run without asking the frame
  std::string doc = file("sealed.pdf", pdfText("s"));
  for (int i : {0, 1}) {
    w.tv.top(i)->setState(oiReviewPartImported);
    w.tv.top(i)->request()->bookMark = doc;
  }
  ClassicSealCallbacks seals(ctx);
  w.tv.select(w.tv.top(0)->child(0));  // an item: its part's document
  EXPECT_FALSE(seals.signature(doc, ""));
  EXPECT_EQ(shape(w.tv), "资格审查[7]{1}(营业执照[0]{1001}) 技术部分[7]{2}");
  EXPECT_EQ(shape(SavedOutline(package).w.tv), "资格审查[7]{1}(营业执照[0]{1001}) 技术部分[7]{2}");
  // A document that is not a PDF stops before saving.
  const fs::path outline = package.workingFile(WorkingFile::Tree);
  fs::remove(outline);
  writeFile(doc, "not a pdf");
  w.tv.top(1)->setState(oiReviewPartImported);
  EXPECT_FALSE(seals.signature(doc, ""));
  EXPECT_EQ(page.messages, std::vector<std::string>{"不是有效的PDF文件，请检查文件类型和CA客户端版本！"});
  EXPECT_FALSE(fs::exists(outline));
  // Nothing selected, or a part without a document: nothing is marked.
  w.tv.select(nullptr);
  EXPECT_FALSE(seals.signature(doc, ""));
  EXPECT_FALSE(fs::exists(outline));
}

// The frame of the package as the navigation drives it: what it shows and how often it opened.
class RecordingFrame : public DocumentFrame {
 public:
  Authority::Kind authority() const override { return Authority::Bjca; }
  void open(const std::string& path) override {
    shown = path;
    ++opens;
  }
  void close() override { shown.clear(); }
  int pageCount() override { return shown.empty() ? 0 : 3; }
  std::string shown;
  int opens = 0;
};

// A click on the node already selected shows its document when the frame shows none (as the
// package opened again left it), and leaves a frame that shows it alone.
TEST(ClassicReshow, TheSelectedNodesDocumentComesBackOnlyIntoAnEmptyFrame) {
  FakePage page;
  OpenPackage package;
  MainWindowState w{package};
  Session session;
  ServerPolicy policy;
  RecordingFrame frame;
  ClassicContext ctx{page, w, session, policy, [&](const Authority&) -> SigningFrame* { return &frame; }, page};
  PageMarks marks{ctx};
  ClassicNavigation nav{ctx, marks};
  w.gCA = "BJCA";
  TreeNode* part = AddOutlineNode(w.tv, "1", "资格审查", "", 0, "", "", "", nullptr, "资格审查部分", "0");
  TreeNode* item = AddOutlineNode(w.tv, "1001", "营业执照", "", 0, "", "", "", part, "<p>x</p>", "0");
  part->setState(oiReviewPartImported);
  part->request()->bookMark = "/bids/DOC1.pdf";

  for (TreeNode* selected : {part, item}) {
    SCOPED_TRACE(selected->text());
    w.tv.select(selected);
    frame.close();
    frame.setHint("");
    const int before = frame.opens;
    nav.reshowSelection();
    EXPECT_EQ(frame.shown, "/bids/DOC1.pdf");
    EXPECT_EQ(frame.hint(), "/bids/DOC1.pdf");
    EXPECT_EQ(frame.opens, before + 1);
    nav.reshowSelection();
    EXPECT_EQ(frame.opens, before + 1);
  }
  EXPECT_TRUE(page.messages.empty());
}

}  // namespace
