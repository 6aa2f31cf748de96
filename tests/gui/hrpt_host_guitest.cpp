// The HRPT frame's host, seal view and QR window, offscreen: the document shown with QtPdf,
// the seal tools, a seal placed where the user clicks, taken away from the context menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "gui/frame_host.h"
#include "gui/hrpt_gui_support.h"
#include "gui/qr_code_window.h"
#include "gui/seal_pdf_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/software_ca.h"
#include "signing/hrpt_frame.h"
#include "support/hrpt_mocks.h"

using namespace quenby;
using testing::_;

namespace {

// Members are built in the order declared, so appFirst makes the QApplication before panel's
// QWidget is constructed, which Qt refuses without one; host is filled in SetUp once the panel,
// the CA and the options exist.
struct HrptHost : testing::Test {
  hrpt_gui::AppFirst appFirst;  // before any widget
  hrpt_gui::ProgramFolder folder;
  QWidget panel;
  std::vector<std::string> messages;
  // One PIN queued: pinSource below hands it out on the first request and answers nullopt to every
  // later one.
  std::vector<std::string> pins{"111111"};
  // NiceMock keeps the frame's uninteresting calls silent; only CheckPdfHash gets a default answer
  // (true) in SetUp.
  testing::NiceMock<hrpt_mocks::MockCallbacks> main;
  OpenPackage package;  // a classic package, not encrypted
  std::unique_ptr<softca::SoftwareCa> ca;
  FrameHost* host = nullptr;

  void SetUp() override {
    hrpt_gui::app();
    // A fatal failure in SetUp stops gtest from running the test body, so no test runs against a
    // folder whose key store could not be made.
    ASSERT_TRUE(folder.ok);
    package.setWorkflow(Workflow::Classic);
    ON_CALL(main, CheckPdfHash(_, _)).WillByDefault(testing::Return(true));
    // The panel is sized and shown before the host is created; the first test checks that the host
    // spreads wider than 800 of its 900 pixels.
    panel.resize(900, 1000);
    panel.show();
    // The CA reads the program folder's softca.ini; its second argument is a callback that always
    // returns the same fixed JSON text.
    ca = std::make_unique<softca::SoftwareCa>(folder.path(),
                                              [] { return std::string(R"({"code":"1000","msg":"x"})"); });
    FrameHostOptions o;
    o.ca = ca.get();
    o.mainFrm = &main;
    o.package = &package;
    o.programFolder = folder.path();
    // Messages meant for the user are collected so tests can assert that none appeared.
    o.messageSink = [this](const std::string& m) { messages.push_back(m); };
    // Pops the front of pins, so PINs are handed out in order and each is used once.
    o.pinSource = [this](const std::string&) -> std::optional<std::string> {
      if (pins.empty()) return std::nullopt;
      std::string p = pins.front();
      pins.erase(pins.begin());
      return p;
    };
    host = CreateHRPTFrm(&panel, o);
  }
  // Writes a fresh PDF of `pages` pages (two by default) into the folder's work directory and
  // returns its path.
  std::filesystem::path pdf(const char* name, int pages = 2) {
    auto p = folder.dir / "work" / name;
    softca_fixtures::writePdf(p, pages);
    return p;
  }
};

TEST(HrptHostSetUp, UnconfiguredCaCountsAsNotInstalled) {
  hrpt_gui::app();
  testutil::TempDir empty;
  // Cleared so a key store set in the outer environment cannot make the empty folder's CA look
  // configured.
  qunsetenv("QUENBY_SOFTCA_KEYSTORE");
  QWidget panel;
  softca::SoftwareCa ca(empty.path(), {});
  // Both a CA with no configuration and no CA at all must throw, and the panel must keep no
  // half-built FrameHost child.
  EXPECT_THROW(CreateHRPTFrm(&panel, {.ca = &ca}), ControlNotInstalled);
  EXPECT_THROW(CreateHRPTFrm(&panel, {}), ControlNotInstalled);
  EXPECT_TRUE(panel.findChildren<FrameHost*>().isEmpty());
}

TEST_F(HrptHost, FillsItsPanelAndShowsTheOpenedDocument) {
  EXPECT_EQ(host->objectName(), "HRPTFrm");
  EXPECT_EQ(host->parentWidget(), &panel);
  QApplication::processEvents();
  EXPECT_GT(host->width(), 800);
  auto doc = pdf("bid.pdf", 3);
  host->frameAs<THRPTFrm>().Open(doc.string());
  SealPdfView* view = host->view();
  EXPECT_EQ(view->pageCount(), 3);
  EXPECT_EQ(view->CurrentPage(), 1);
  EXPECT_FALSE(view->canvas()->image().isNull());
  // SetCoordinate takes the page number as text; here it returns 1 and moves the view from page 1
  // to page 3.
  EXPECT_EQ(host->frameAs<THRPTFrm>().SetCoordinate("3"), 1);
  EXPECT_EQ(view->CurrentPage(), 3);
  // Tools: added at set-up, enabled by Open as the package says ("10;13;14" here).
  for (const char* n : {"10", "13", "14"}) EXPECT_TRUE(view->toolAction(n)->isEnabled()) << n;
  for (const char* n : {"11", "12"}) EXPECT_FALSE(view->toolAction(n)->isEnabled()) << n;
  EXPECT_EQ(view->toolAction("10")->text(), QStringLiteral("介质盖章"));
  EXPECT_FALSE(view->toolAction("10")->icon().isNull());
  // An argument of 0 switches the tools off again, overriding what Open enabled.
  host->frameAs<THRPTFrm>().EnableToolsmenu(0);
  EXPECT_FALSE(view->toolAction("10")->isEnabled());
  host->frameAs<THRPTFrm>().CloseAll();
  EXPECT_TRUE(view->canvas()->image().isNull());
  // Tools switched on and off again and again stay the same five actions.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const qsizetype actions = view->findChildren<QAction*>().size();
  // Five open/close cycles must neither add nor lose actions once the deferred deletes are flushed
  // again.
  for (int i = 0; i < 5; ++i) {
    host->frameAs<THRPTFrm>().Open(doc.string());
    host->frameAs<THRPTFrm>().CloseAll();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view->findChildren<QAction*>().size(), actions);
  EXPECT_EQ(view->toolAction("10")->text(), QStringLiteral("介质盖章"));
}

TEST_F(HrptHost, SealGoesWhereTheUserClicksAndComesOffFromTheMenu) {
  auto doc = pdf("bid.pdf");
  host->frameAs<THRPTFrm>().Open(doc.string());
  SealPdfView* view = host->view();
  EXPECT_CALL(main, signature(doc.string(), _));
  view->toolAction("10")->trigger();
  ASSERT_TRUE(view->placing());
  EXPECT_EQ(softca::countSeals(doc), 0);
  // A real mouse click on the page at (250, 300) points.
  QPoint pixel(qRound(250 * view->zoom()), qRound(300 * view->zoom()));
  QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, pixel);
  EXPECT_FALSE(view->placing());
  auto seals = softca::listSeals(doc);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].holder, "福州测试有限公司");
  EXPECT_EQ(softca::sealAt(doc, {1, 250, 300}), seals[0].id);
  EXPECT_TRUE(messages.empty());
  // QtPdf shows the stamp: the ring's red around its left edge on the rendered page.
  const QImage& image = view->canvas()->image();
  qreal r = image.devicePixelRatio();
  // The rendered image is also scaled by its device pixel ratio; the probe sits 3 points inside
  // the seal's left edge, i.e. centre x minus half kSealSize plus 3.
  QPoint ringLeft(qRound((250 - softca::kSealSize / 2 + 3) * view->zoom() * r), qRound(300 * view->zoom() * r));
  EXPECT_GT(hrpt_gui::redAround(image, ringLeft, 4), 0);
  // A control point at (60, 60), far from the seal, must show no red, so the first check is not
  // passing on a page that is red everywhere.
  EXPECT_EQ(hrpt_gui::redAround(image, QPoint(qRound(60 * view->zoom() * r), qRound(60 * view->zoom() * r)), 4), 0);

  // Right click on the stamp: the menu's action takes it away.
  EXPECT_CALL(main, delsignature(doc.string(), _));
  // The context menu runs its own event loop inside sendEvent, so this zero-delay callback runs
  // inside that loop, waits for the popup and picks its first action; its ASSERT only returns from
  // the lambda.
  QTimer::singleShot(0, [] {
    QMenu* menu = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; },
                        10000));
    menu->setActiveAction(menu->actions().first());
    QTest::keyClick(menu, Qt::Key_Return);
  });
  // The event is sent at the same canvas pixel the seal was placed at, so the menu opens over the
  // stamp.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pixel, view->canvas()->mapToGlobal(pixel));
  QApplication::sendEvent(view->canvas(), &menuEvent);
  EXPECT_EQ(softca::countSeals(doc), 0);
}

TEST_F(HrptHost, HugePageIsShownSmallerAndStillSealedWhereClicked) {
  auto doc = folder.dir / "work" / "plan.pdf";
  testutil::writeFile(doc, softca_fixtures::simplePdf(1, 0, 14400, 14400));
  host->frameAs<THRPTFrm>().Open(doc.string());
  SealPdfView* view = host->view();
  const QImage& image = view->canvas()->image();
  ASSERT_FALSE(image.isNull());
  // The page's size in points would give a very large image; the bound checks that the render is
  // reduced.
  EXPECT_LE(double(image.width()) * image.height(), 41e6);  // not 324 million pixels
  EXPECT_CALL(main, signature(doc.string(), _));
  view->toolAction("10")->trigger();
  // Coordinates are page points, converted through the reduced zoom the same way as on a normal
  // page.
  QPoint pixel(qRound(7000 * view->zoom()), qRound(3000 * view->zoom()));
  QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, pixel);
  auto seals = softca::listSeals(doc);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(softca::sealAt(doc, {1, 7000, 3000}), seals[0].id);
}

TEST_F(HrptHost, EscapeCancelsPlacing) {
  auto doc = pdf("bid.pdf");
  host->frameAs<THRPTFrm>().Open(doc.string());
  EXPECT_CALL(main, signature(_, _)).Times(0);
  // Tool "14" also starts placing, and Escape must end it before any seal is made.
  host->view()->toolAction("14")->trigger();
  ASSERT_TRUE(host->view()->placing());
  QTest::keyClick(host->view()->canvas(), Qt::Key_Escape);
  EXPECT_FALSE(host->view()->placing());
  // After Escape, a click on the page must no longer place a seal.
  QTest::mouseClick(host->view()->canvas(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(softca::countSeals(doc), 0);
}

TEST_F(HrptHost, ClosingTheDocumentWhilePlacingSealsNothing) {
  auto doc = pdf("bid.pdf");
  host->frameAs<THRPTFrm>().Open(doc.string());
  host->view()->toolAction("10")->trigger();
  // CloseAll during placing must drop the pending placement so the later click finds no document
  // to seal.
  host->frameAs<THRPTFrm>().CloseAll();
  QTest::mouseClick(host->view()->canvas(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(softca::countSeals(doc), 0);
}

TEST(QrWindow, ShowsThePictureOrNothing) {
  hrpt_gui::app();
  testutil::TempDir dir;
  auto picture = dir / "qr.bmp";
  // A 2 x 2 BMP.
  std::string bmp = "BM";
  // Appends the value least significant byte first, as BMP headers are little-endian; u16 below
  // does the same with two bytes.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [&](uint16_t v) { bmp += static_cast<char>(v & 0xFF), bmp += static_cast<char>(v >> 8); };
  u32(54 + 16), u32(0), u32(54), u32(40), u32(2), u32(2), u16(1), u16(24), u32(0), u32(16), u32(0), u32(0), u32(0),
      u32(0);
  bmp += std::string(16, '\0');
  testutil::writeFile(picture, bmp);
  TFormcode withPicture(QString::fromStdString(picture.string()), nullptr);
  EXPECT_EQ(withPicture.objectName(), "Formcode");
  EXPECT_EQ(withPicture.windowTitle(), QStringLiteral("加密授权码"));
  EXPECT_EQ(withPicture.Image1->geometry(), QRect(24, 16, 401, 401));
  EXPECT_FALSE(withPicture.Image1->pixmap().isNull());
  // A picture file that does not exist still builds the window, with an empty pixmap.
  TFormcode empty(QString::fromStdString((dir / "missing.bmp").string()), nullptr);
  EXPECT_TRUE(empty.Image1->pixmap().isNull());
  // The user closes it: the modal loop ends.
  QrCodeWindow window((dir / "missing.bmp").string(), nullptr);
  // Queued before ShowModal; runs once the modal loop spins, waits for the window to show, then
  // rejects it to end the loop.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Showing(); }, 10000));
    window.widget()->reject();
  });
  // Blocks until the reject above closes the window.
  window.ShowModal();
  EXPECT_FALSE(window.Showing());
}

}  // namespace
