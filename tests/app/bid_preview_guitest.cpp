// The bid preview and attachment windows as the program opens them: the main window's hidden
// buttons wired by the composition root, the real local page server and Debian's pdf.js viewer
// in Qt WebEngine, offscreen.
// Documents are told apart by what the viewer draws: every page of a fixture document is one
// flat colour, so the grabbed view shows which document and which page is on screen.
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "app/program.h"
#include "gui/bid_preview_window.h"
#include "gui/main_window.h"
#include "gui/program_run.h"
#include "gui/shell_window.h"
#include "gui/upload_attach_window.h"
#include "gui/workspace_tree_view.h"
#include "platform/softca/pdf_sealer.h"
#include "support/document_writer_fake.h"
#include "support/main_window_fakes.h"
#include "workspace/package/preview_fixture.h"
#include "workspace/price/folioset_binding.h"
#include "workspace/price/price_tables_fixture.h"

using namespace quenby;
using namespace previewtest;
namespace fs = std::filesystem;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "app_bid_preview_guitest";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    // As root the browser runs without its sandbox, as the program does (scripts/run.sh).
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return *a;
}

struct Rgb {
  int r, g, b;
};

// A PDF file of the objects, numbered from 1 (the first is the catalog).
std::string assemblePdf(const std::vector<std::string>& objs) {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A PDF of flat-coloured A4 pages, one colour per page.
std::string colourPdf(const std::vector<Rgb>& pages) {
  std::vector<std::string> objs;
  std::string kids;
  const size_t n = pages.size();
  for (size_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (size_t i = 0; i < n; ++i) {
    char content[128];
    std::snprintf(content, sizeof content, "%.3f %.3f %.3f rg 0 0 595 842 re f", pages[i].r / 255.0, pages[i].g / 255.0,
                  pages[i].b / 255.0);
    objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents " + std::to_string(4 + 2 * i) +
                   " 0 R >>");
    objs.push_back("<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content + "\nendstream");
  }
  return assemblePdf(objs);
}

// One page of large Chinese text in a font the file does not embed (STSong-Light, UniGB-UCS2-H):
// pdf.js can draw it only with the CMaps of the viewer's folder.
std::string chineseTextPdf() {
  const char* content = "BT /F1 72 Tf 40 700 Td <62A54EF78868> Tj ET";  // 报价表 in UCS-2
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(std::strlen(content)) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R /DW 1000 >>",
      "<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] /ItalicAngle 0 "
      "/Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>"};
  return assemblePdf(objs);
}

const std::vector<Rgb> kFirstPages = {{220, 30, 30},  {30, 160, 30},  {30, 30, 220},
                                      {220, 200, 20}, {200, 30, 200}, {20, 190, 190}};
const std::vector<Rgb> kSecondPages = {{240, 140, 0}, {110, 40, 160}, {0, 110, 110}};

// Runs the event loop until the condition holds (checked every 20 ms) or the time is up. A
// real event loop, not QTest::qWaitFor's poll and sleep: the browser's many small steps would
// each wait for the next poll.
bool waitUntil(const std::function<bool()>& done, int ms) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll, deadline;
  bool ok = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) {
      ok = true;
      loop.quit();
    }
  });
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start(20);
  deadline.setSingleShot(true);
  deadline.start(ms);
  loop.exec();
  return ok || done();
}

// The page's answer to a script, waited for.
QVariant evalJs(QWebEngineView* view, const QString& script) {
  auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
  QEventLoop loop;
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  QPointer<QEventLoop> guard(&loop);
  view->page()->runJavaScript(script, [result, guard](const QVariant& v) {
    *result = {true, v};
    if (guard) guard->quit();
  });
  if (!result->first) loop.exec();
  return result->second;
}

QJsonObject viewerState(QWebEngineView* view) {
  QVariant v = evalJs(view, "typeof viewerState === 'function' ? viewerState() : ''");
  return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

// Waits until the viewer shows the page drawn, then lets the compositor catch up.
::testing::AssertionResult waitForViewerPage(QWebEngineView* view, int page) {
  QJsonObject s;
  bool ok = waitUntil(
      [&] {
        s = viewerState(view);
        return s["state"].toString() == "shown" && s["rendered"].toBool() && s["page"].toInt() == page;
      },
      20000);
  waitUntil([] { return false; }, 400);  // the compositor catches up
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << view->url().toString().toStdString() << " "
                                       << QJsonDocument(s).toJson(QJsonDocument::Compact).toStdString();
}

QImage grabView(QWebEngineView* view) {
  QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // PREVIEW_SHOTS=<folder> keeps every grab, to look at what the viewer showed.
  static int shot = 0;
  if (const char* dir = std::getenv("PREVIEW_SHOTS")) img.save(QString("%1/shot%2.png").arg(dir).arg(++shot));
  return img;
}

bool near(QRgb c, Rgb want, int tolerance = 40) {
  return std::abs(qRed(c) - want.r) <= tolerance && std::abs(qGreen(c) - want.g) <= tolerance &&
         std::abs(qBlue(c) - want.b) <= tolerance;
}
QRgb centre(const QImage& img) { return img.pixel(img.width() / 2, img.height() / 2); }

// Share of pixels in the rectangle that are darker than light grey.
double inkShare(const QImage& img, QRect r) {
  r = r.intersected(img.rect());
  long dark = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) dark += qGray(img.pixel(x, y)) < 160;
  return r.isEmpty() ? 0 : double(dark) / (r.width() * r.height());
}

// Share of the image's pixels that are seal red.
double redShare(const QImage& img) {
  long red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QRgb c = img.pixel(x, y);
      red += qRed(c) > 180 && qGreen(c) < 100 && qBlue(c) < 100;
    }
  return double(red) / (img.width() * img.height());
}

long differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  long n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

// Selects the node; when it brings a new page into the browser, waits for that page to load
// so that the viewer asked afterwards is the new one.
::testing::AssertionResult selectNode(BidPreviewWindow* p, const char* text, bool reloads) {
  int loads = 0;
  auto c = QObject::connect(p->browser(), &QWebEngineView::loadFinished, [&] { ++loads; });
  bool found = p->selectNode(QString::fromUtf8(text));
  bool loaded = !reloads || waitUntil([&] { return loads > 0; }, 20000);
  QObject::disconnect(c);
  if (!found) return ::testing::AssertionFailure() << "no node " << text;
  if (!loaded) return ::testing::AssertionFailure() << "no page loaded for " << text;
  return ::testing::AssertionSuccess();
}

// The modal window that the action opens, driven by `scenario` inside its own run.
template <typename Window>
void whileModal(QAction* action, const std::function<void(Window*)>& scenario) {
  bool ran = false;
  QTimer::singleShot(0, [&] {
    Window* w = nullptr;
    (void)waitUntil([&] { return (w = qobject_cast<Window*>(QApplication::activeModalWidget())) != nullptr; }, 10000);
    ran = true;
    if (!w) {
      ADD_FAILURE() << "the window did not open";
      return;
    }
    scenario(w);
    w->accept();
  });
  action->trigger();
  EXPECT_TRUE(ran);
}

class PreviewProgramTest : public ::testing::Test {
 protected:
  pricetest::ProgramFolder pf;  // data folder, bid folder, the session's texts
  mainfake::FakeLauncher launcher;
  std::unique_ptr<PreviewWindows> previews;
  std::unique_ptr<guitest::ShellWindow> shellWindow;
  MainWindow* w = nullptr;
  std::unique_ptr<guitest::BoxAnswerer> boxes;
  Docs docs;
  std::string chinese;
  std::string quotePage;

  void SetUp() override {
    app();
    fs::create_directory_symlink(fs::path(QUENBY_DIST_DIR) / "web", pf.dir / "web");
    // Imported documents under names with Chinese characters and blanks.
    const fs::path imported = pf.bidFolder / "导入 文件";
    fs::create_directories(imported);
    docs = {(imported / "商务 部分.pdf").string(), (imported / "技术 部分.pdf").string()};
    chinese = (imported / "报价 说明.pdf").string();
    testutil::writeFile(docs.first, colourPdf(kFirstPages));
    testutil::writeFile(docs.second, colourPdf(kSecondPages));
    testutil::writeFile(chinese, chineseTextPdf());
    // The price tables from the real library.
    pf.InstallRealLibrary();
    pf.WriteClassicData();
    pricetest::RecordingUi priceUi;
    ASSERT_TRUE(BuildPriceTbylbPdf(pf.library(), pf.package, "1", "1", pf.texts(), priceUi));
    ASSERT_TRUE(BuildPriceFxbjbPdf(pf.library(), pf.package, "01", pf.texts(), priceUi));
    ASSERT_TRUE(fs::exists(pf.bidFolder / "price_tbylb.pdf"));
    // The summary table sealed, as the seal step leaves it (the outline marks it sealed).
    softca_fakes::DocumentWriter writer;
    softca::placeSeal(pf.bidFolder / "price_tbylb.pdf", {1, 450, 200}, {"某某科技有限公司", std::nullopt, ""}, writer);
    ASSERT_EQ(softca::countSeals(pf.bidFolder / "price_tbylb.pdf"), 1);
    // A quotation page standing in for the server's.
    quotePage = (pf.dir / "quote.html").string();
    testutil::writeFile(quotePage,
                        "<html><body><div id='buttons'><button>保存</button></div><pre id='data'>none</pre><script>"
                        "var newSupplierQuotation = {"
                        " setborrowJson: function (j) { document.getElementById('data').textContent = "
                        "JSON.stringify(j); },"
                        " hideButtons: function () { document.getElementById('buttons').style.display = 'none'; } };"
                        "</script></body></html>");

    auto env = mainfake::testEnvironment(launcher, nullptr);
    env.portInUse = nullptr;  // the real probe: other tests may hold ports
    // The main window with the preview windows as the composition root adds them.
    shellWindow = std::make_unique<guitest::ShellWindow>(
        pf.dir.path(), env, [this](guitest::ShellWindow& s, MainWindowEnvironment& e) {
          s.package = pf.package;  // the package the project list opened
          previews = std::make_unique<PreviewWindows>([this] { return static_cast<QWidget*>(w); },
                                                      s.pageServer->servedPdf(), s.package);
          e.previews = previews.get();
        });
    w = shellWindow->window.get();
    ASSERT_FALSE(w->state().priceport.empty());
    w->state().priceurl = QUrl::fromLocalFile(QString::fromStdString(quotePage)).toString().toStdString();
    w->state().priceurl_fx = w->state().priceurl + "?fx";
    boxes = std::make_unique<guitest::BoxAnswerer>();
  }
  void TearDown() override {
    w = nullptr;
    shellWindow.reset();
    boxes.reset();
  }
  QAction* action(const char* name) { return w->findChild<QAction*>(name); }
  std::string viewer() const { return "http://127.0.0.1:" + w->state().priceport + "/web/viewer.html"; }
};

TEST_F(PreviewProgramTest, ClassicPackage) {
  TreeModel t;
  buildClassicOutline(t, docs, "", "");
  addNode(t, nullptr, "报价说明", "4", 7, chinese);
  addNode(t, nullptr, "已删除的文件", "5", 3, (pf.bidFolder / "已删除 文件.pdf").string());
  saveClassic(pf.data(".tree"), t);

  shellWindow->pageServer->servedPdf().set("/left/over.pdf");  // the opener clears what an earlier preview served
  whileModal<BidPreviewWindow>(action("btnPreview"), [&](BidPreviewWindow* p) {
    QWebEngineView* view = p->browser();
    ASSERT_TRUE(waitUntil([&] { return p->tree()->topLevelItemCount() > 0; }, 5000));
    EXPECT_EQ(p->controller().XmOrSaas, 0);
    EXPECT_EQ(p->tree()->topLevelItemCount(), 9);

    // A review part's document: its first page, drawn by pdf.js.
    ASSERT_TRUE(selectNode(p, "商务部分", true));
    ASSERT_TRUE(waitForViewerPage(view, 1));
    EXPECT_EQ(view->url().toString().toStdString(), viewer());
    const QImage first = grabView(view);
    EXPECT_TRUE(near(centre(first), kFirstPages[0])) << std::hex << centre(first);
    EXPECT_EQ(p->caption()->text(), QString::fromUtf8("商务部分"));

    // The other part's document looks different.
    ASSERT_TRUE(selectNode(p, "技术部分", true));
    ASSERT_TRUE(waitForViewerPage(view, 1));
    const QImage second = grabView(view);
    EXPECT_TRUE(near(centre(second), kSecondPages[0])) << std::hex << centre(second);
    EXPECT_GT(differingPixels(first, second), first.width() * first.height() / 4);

    // A marked item: its part's document on the first mark, then a click on the second mark.
    ASSERT_TRUE(selectNode(p, "资质", true));
    ASSERT_TRUE(waitForViewerPage(view, 3));
    EXPECT_TRUE(near(centre(grabView(view)), kFirstPages[2]));
    QListWidget* marks = p->pageMarkList();
    ASSERT_TRUE(marks->isVisibleTo(p));
    ASSERT_EQ(marks->count(), 2);
    EXPECT_EQ(marks->item(1)->text(), QString::fromUtf8("结束位置：5"));
    QTest::mouseClick(marks->viewport(), Qt::LeftButton, {}, marks->visualItemRect(marks->item(1)).center());
    ASSERT_TRUE(waitForViewerPage(view, 5));
    EXPECT_TRUE(near(centre(grabView(view)), kFirstPages[4]));

    // Chinese text in a font the document does not embed: drawn through the viewer's CMaps.
    ASSERT_TRUE(selectNode(p, "报价说明", true));
    ASSERT_TRUE(waitForViewerPage(view, 1));
    const QImage text = grabView(view);
    EXPECT_GT(inkShare(text, QRect(0, 0, text.width(), text.height() / 3)), 0.01);

    // A document that is gone: the viewer gets an empty answer and shows nothing, not the
    // previous document.
    ASSERT_TRUE(selectNode(p, "已删除的文件", true));
    EXPECT_TRUE(waitUntil(
        [&] {
          QJsonObject s = viewerState(view);
          return s["state"].toString() == "empty" && s["pages"].toInt() == 0;
        },
        10000));

    // The price table the library made.
    ASSERT_TRUE(selectNode(p, "投标报价表盖章", true));
    ASSERT_TRUE(waitForViewerPage(view, 1));
    const QImage table = grabView(view);
    EXPECT_GT(inkShare(table, table.rect()), 0.002);
    EXPECT_GT(differingPixels(table, text), 1000);
    EXPECT_GT(redShare(table), 0.001);  // the seal is drawn
    EXPECT_EQ(shellWindow->pageServer->servedPdf().get(), (pf.bidFolder / "price_tbylb.pdf").string());

    // The price part: the quotation page without its buttons, the saved quotation pushed in.
    auto shownData = [&] { return evalJs(view, "document.getElementById('data').textContent").toString(); };
    ASSERT_TRUE(selectNode(p, "报价部分", true));
    EXPECT_TRUE(view->url().isLocalFile());
    ASSERT_TRUE(
        waitUntil([&] { return evalJs(view, "document.getElementById('buttons').style.display").toString() == "none"; },
                  10000));
    ASSERT_TRUE(waitUntil([&] { return shownData().contains("ZC-2024-0815"); }, 10000)) << shownData().toStdString();
    // Selected again: the page stays, the saved quotation is pushed once more.
    evalJs(view, "document.getElementById('data').textContent = 'cleared'");
    p->tree()->setCurrentItem(nullptr);
    ASSERT_TRUE(selectNode(p, "报价部分", false));
    ASSERT_TRUE(waitUntil([&] { return shownData().contains("ZC-2024-0815"); }, 10000)) << shownData().toStdString();

    // The developer tools open in a window of their own.
    p->devToolsButton()->click();
    EXPECT_TRUE(waitUntil([&] { return view->page()->devToolsPage() != nullptr; }, 5000));
  });
  EXPECT_TRUE(boxes->seen.empty()) << boxes->seen.front().second;
}

TEST_F(PreviewProgramTest, HostedReviewTree) {
  TreeModel t;
  buildReviewTree(t, docs, (pf.bidFolder / "price_tbylb.pdf").string());
  saveReview(pf.data(".treepsx"), t);

  whileModal<BidPreviewWindow>(action("btnPreviewSaaS"), [&](BidPreviewWindow* p) {
    QWebEngineView* view = p->browser();
    ASSERT_TRUE(waitUntil([&] { return p->tree()->topLevelItemCount() > 0; }, 5000));
    EXPECT_EQ(p->controller().XmOrSaas, 1);
    EXPECT_EQ(p->controller().priceurl_fx, w->state().priceurl_fx);

    ASSERT_TRUE(selectNode(p, "资信", true));  // marked: its volume with the marks listed
    ASSERT_TRUE(waitForViewerPage(view, 1));
    const QImage first = grabView(view);
    EXPECT_TRUE(near(centre(first), kFirstPages[0]));
    QListWidget* marks = p->pageMarkList();
    ASSERT_TRUE(marks->isVisibleTo(p));
    ASSERT_EQ(marks->count(), 2);
    QTest::mouseClick(marks->viewport(), Qt::LeftButton, {}, marks->visualItemRect(marks->item(1)).center());
    ASSERT_TRUE(waitForViewerPage(view, 6));
    EXPECT_TRUE(near(centre(grabView(view)), kFirstPages[5]));

    ASSERT_TRUE(selectNode(p, "业绩", true));
    ASSERT_TRUE(waitForViewerPage(view, 1));
    EXPECT_TRUE(near(centre(grabView(view)), kSecondPages[0]));

    ASSERT_TRUE(selectNode(p, "开标一览表预览", true));
    ASSERT_TRUE(waitForViewerPage(view, 1));
    EXPECT_GT(inkShare(grabView(view), view->rect()), 0.002);

    ASSERT_TRUE(p->selectNode("分项报价表"));
    ASSERT_TRUE(waitUntil([&] { return view->url().toString().endsWith("?fx"); }, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return evalJs(view, "document.getElementById('buttons').style.display").toString() == "none"; },
                  10000));
    EXPECT_FALSE(p->captionStrip()->isVisibleTo(p));
  });
  EXPECT_TRUE(boxes->seen.empty()) << boxes->seen.front().second;
}

TEST_F(PreviewProgramTest, MissingTreeShowsAMessageAndOpensNothing) {
  bool opened = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (qobject_cast<BidPreviewWindow*>(QApplication::activeModalWidget())) opened = true;
  });
  poll.start(5);
  // No workspace was entered, so neither tree exists yet; a damaged tree file is the preview
  // controller's own test.
  action("btnPreview")->trigger();
  action("btnPreviewSaaS")->trigger();
  action("btnUploadAttach")->trigger();
  waitUntil([] { return false; }, 200);
  EXPECT_FALSE(opened);
  ASSERT_EQ(boxes->seen.size(), 3u);
  EXPECT_NE(boxes->seen[0].second.find(".tree"), std::string::npos);
  EXPECT_NE(boxes->seen[1].second.find(".treepsx"), std::string::npos);
}

TEST_F(PreviewProgramTest, AttachmentWindowListsTheItemsThatNeedOne) {
  TreeModel t;
  buildClassicOutline(t, docs, "", "");
  saveClassic(pf.data(".tree"), t);
  whileModal<UploadAttachWindow>(action("btnUploadAttach"), [&](UploadAttachWindow* a) {
    ASSERT_TRUE(waitUntil([&] { return a->tree()->topLevelItemCount() > 0; }, 5000));
    QStringList shown;
    for (QTreeWidgetItemIterator it(a->tree()); *it; ++it)
      shown << QString((*it)->parent() ? ((*it)->parent()->parent() ? "    " : "  ") : "") + (*it)->text(0);
    EXPECT_EQ(shown.join("|").toStdString(), "商务部分|  资质|技术部分|  方案|    细节");
    EXPECT_EQ(a->windowTitle(), QString::fromUtf8("上传附件"));
    EXPECT_FALSE(a->uploadArea()->isEnabled());
    a->tree()->setCurrentItem(a->tree()->topLevelItem(0)->child(0));
    EXPECT_TRUE(a->uploadArea()->isEnabled());
    a->tree()->setCurrentItem(a->tree()->topLevelItem(1));
    EXPECT_FALSE(a->uploadArea()->isEnabled());
  });
  EXPECT_TRUE(boxes->seen.empty());
}

}  // namespace
