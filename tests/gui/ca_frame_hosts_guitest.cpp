// The hosts of the KT, BJCA and FJCA frames, offscreen: each shows the document its frame
// opens with QtPdf, with the control's seal tools; a KT seal goes where the user clicks.
#include <gtest/gtest.h>

#include <QAction>

#include "gui/frame_host.h"
#include "gui/hrpt_gui_support.h"
#include "gui/seal_pdf_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca/soft_kt_controls.h"
#include "platform/softca/software_ca.h"
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/kt_frame.h"
#include "support/hrpt_mocks.h"

using namespace quenby;
using testing::_;

namespace {

// Each test gets a shown 900 × 1000 panel, a classic package, a mock for the main frame's
// callbacks, and a software CA rooted in the program folder; messages collects what the host
// reports. ca is declared after folder, so folder is built before ca reads its path.
struct CaHosts : testing::Test {
  hrpt_gui::AppFirst appFirst;  // before any widget
  hrpt_gui::ProgramFolder folder;
  QWidget panel;
  std::vector<std::string> messages;
  testing::NiceMock<hrpt_mocks::MockCallbacks> main;
  OpenPackage package;  // a classic package, not encrypted

  void SetUp() override {
    ASSERT_TRUE(folder.ok);
    package.setWorkflow(Workflow::Classic);
    panel.resize(900, 1000);
    panel.show();
  }
  softca::SoftwareCa ca{folder.path(), [] { return std::string(R"({"code":"1000","msg":"x"})"); }};
  // Wires the fixture into a host. The pin source answers 111111 for every request, so no prompt
  // is needed.
  FrameHostOptions options() {
    FrameHostOptions o;
    o.ca = &ca;
    o.mainFrm = &main;
    o.package = &package;
    o.programFolder = folder.path();
    o.hardwareInfo = [] { return std::string(R"({"code":"1000","msg":"x"})"); };
    o.messageSink = [this](const std::string& m) { messages.push_back(m); };
    o.pinSource = [](const std::string&) -> std::optional<std::string> { return std::string("111111"); };
    return o;
  }
  std::filesystem::path pdf(const char* name, int pages) {
    auto p = folder.dir / "work" / name;
    softca_fixtures::writePdf(p, pages);
    return p;
  }
  // The host fills its panel and shows the document with its pages.
  void expectShown(QWidget* host, const char* name, SealPdfView* view, int pages) {
    EXPECT_EQ(host->objectName(), name);
    EXPECT_EQ(host->parentWidget(), &panel);
    QApplication::processEvents();
    EXPECT_GT(host->width(), 800);
    EXPECT_EQ(view->pageCount(), pages);
    EXPECT_EQ(view->CurrentPage(), 1);
    EXPECT_FALSE(view->canvas()->image().isNull());
  }
};

// With no keystore configured, or with no CA at all, each of the three factories throws
// ControlNotInstalled and leaves no host behind in the panel.
TEST(CaHostSetUp, UnconfiguredCaCountsAsNotInstalled) {
  hrpt_gui::app();
  testutil::TempDir empty;
  qunsetenv("QUENBY_SOFTCA_KEYSTORE");
  QWidget panel;
  softca::SoftwareCa ca(empty.path(), {});
  for (ICertificateAuthority* authority :
       {static_cast<ICertificateAuthority*>(&ca), static_cast<ICertificateAuthority*>(nullptr)}) {
    FrameHostOptions o;
    o.ca = authority;
    EXPECT_THROW(CreateKTCAFrm(&panel, o), ControlNotInstalled);
    EXPECT_THROW(CreateBJCAFrm(&panel, o), ControlNotInstalled);
    EXPECT_THROW(CreateFJCAFrm(&panel, o), ControlNotInstalled);
  }
  EXPECT_TRUE(panel.findChildren<FrameHost*>().isEmpty());
}

TEST_F(CaHosts, KtHostShowsTheDocumentAndSealsWhereClicked) {
  FrameHost* host = CreateKTCAFrm(&panel, options());
  auto* seal = dynamic_cast<softca::SoftKtSealControl*>(&host->controlsAs<IKtControls>().SealControl());
  ASSERT_NE(seal, nullptr);
  EXPECT_TRUE(seal->SaveDialogueOff());
  auto doc = pdf("bid.pdf", 3);
  ASSERT_TRUE(host->frameAs<TKTCAFrm>().loadPDFDocument(doc.string()));
  host->frameAs<TKTCAFrm>().SetHint(doc.string());
  SealPdfView* view = host->view();
  expectShown(host, "KTCAFrm", view, 3);
  // A position whose first field is 2 shows page 3, and GetStartXY then reports page 3 too.
  host->frameAs<TKTCAFrm>().GoToPdfPos("2,0.00,842.00");
  EXPECT_EQ(view->CurrentPage(), 3);
  std::string pos;
  int page = 0;
  ASSERT_TRUE(host->frameAs<TKTCAFrm>().GetStartXY(pos, page));
  EXPECT_EQ(page, 3);
  // Key only: the key tools and the check; no phone tools in the software CA.
  ASSERT_NE(view->toolAction("4"), nullptr);
  EXPECT_TRUE(view->toolAction("4")->isEnabled());
  EXPECT_EQ(view->toolAction("4")->text(), QStringLiteral("介质盖章"));
  EXPECT_NE(view->toolAction("32"), nullptr);

  // Placing the key seal must call the main frame's signature callback with the document's path.
  // One click ends placing and writes one seal on page 3 without any message.
  EXPECT_CALL(main, signature(doc.string(), _));
  view->toolAction("4")->trigger();
  ASSERT_TRUE(view->placing());
  view->clickAt({3, 250, 300});
  EXPECT_FALSE(view->placing());
  auto seals = softca::listSeals(doc);
  ASSERT_EQ(seals.size(), 1u);
  EXPECT_EQ(seals[0].pages, std::vector<int>{3});
  EXPECT_TRUE(messages.empty());
  // QtPdf shows the stamp on the page shown.
  const QImage& image = view->canvas()->image();
  qreal r = image.devicePixelRatio();
  // Takes a point three units inside the left edge of a seal centred on the click, scaled by zoom
  // and device pixel ratio into image pixels, where the red ring should show.
  QPoint ringLeft(qRound((250 - softca::kSealSize / 2 + 3) * view->zoom() * r), qRound(300 * view->zoom() * r));
  EXPECT_GT(hrpt_gui::redAround(image, ringLeft, 4), 0);

  // Tools off hides them; closing empties the view.
  host->frameAs<TKTCAFrm>().EnableToolsmenu(0);
  EXPECT_EQ(view->toolAction("4"), nullptr);
  host->frameAs<TKTCAFrm>().CloseDocument();
  EXPECT_TRUE(view->canvas()->image().isNull());
  EXPECT_EQ(host->frameAs<TKTCAFrm>().PdfFile(), "");
}

// SetCoordinate with first field 2 returns 1 and shows page 2. After CloseAll, the tool stays
// present but disabled.
TEST_F(CaHosts, BjcaHostShowsTheDocument) {
  FrameHost* host = CreateBJCAFrm(&panel, options());
  auto doc = pdf("bid.pdf", 2);
  host->frameAs<TBJCAFrm>().Open(doc.string());
  SealPdfView* view = host->view();
  expectShown(host, "BJCAFrm", view, 2);
  EXPECT_EQ(host->frameAs<TBJCAFrm>().SetCoordinate("2,0.00,0.00"), 1);
  EXPECT_EQ(view->CurrentPage(), 2);
  ASSERT_NE(view->toolAction("1"), nullptr);
  EXPECT_EQ(view->toolAction("1")->text(), QStringLiteral("电子签章"));
  host->frameAs<TBJCAFrm>().CloseAll();
  EXPECT_TRUE(view->canvas()->image().isNull());
  EXPECT_FALSE(view->toolAction("1")->isEnabled());
}

// After the two EnableTools calls, tool 4 is absent and tool 1 is enabled; calling with 0 later
// disables tool 1.
TEST_F(CaHosts, FjcaHostShowsTheDocumentWithTheWorkspacesTools) {
  FrameHost* host = CreateFJCAFrm(&panel, options());
  int off = 0;
  host->frameAs<TFJCAFrm>().ShowMenus(off);
  auto doc = pdf("bid.pdf", 2);
  host->frameAs<TFJCAFrm>().WebOpenLocalFile(doc.string());
  SealPdfView* view = host->view();
  expectShown(host, "FJCAFrm", view, 2);
  host->frameAs<TFJCAFrm>().EnableTools("签章脱密", 2);
  host->frameAs<TFJCAFrm>().EnableTools("电子签章;批量验证;签章参数", 1);
  EXPECT_EQ(view->toolAction("4"), nullptr);
  ASSERT_NE(view->toolAction("1"), nullptr);
  EXPECT_TRUE(view->toolAction("1")->isEnabled());
  // A seal placed in the reader is saved into the document by the frame.
  view->toolAction("1")->trigger();
  view->clickAt({1, 300, 400});
  // One click with tool 1 is enough for the frame to save a seal into the file.
  EXPECT_EQ(softca::countSeals(doc), 1);
  host->frameAs<TFJCAFrm>().EnableTools("电子签章;批量验证;签章参数", 0);
  EXPECT_FALSE(view->toolAction("1")->isEnabled());
  EXPECT_TRUE(messages.empty());
}

}  // namespace
