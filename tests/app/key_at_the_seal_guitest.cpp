// The key as the seal tools meet it, in the program built through its composition root against
// platform-sim and the software CA, for a classic package of each authority: keys made here by
// openssl in the demo key store and plugged in through its "inserted.txt". A key that is not
// yet valid, ran out, or may not sign is refused at the tool with the reason; a key pulled (its
// line taken out of "inserted.txt", or its container moved away) while the view asks where
// the seal goes seals nothing, across pages neither, and the supplier is told.
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/http_sim.h"
#include "gui/main_window.h"
#include "gui/seal_pdf_view.h"
#include "platform/softca/pdf_sealer.h"
#include "platform/softca_fixtures.h"
#include "support/classic_steps.h"
#include "support/program_fixture.h"
#include "support/sim_guides.h"
#include "support/testutil.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

struct AuthorityCase {
  const char* ca;
  const char* project;     // the simulator's classic package of that authority
  const char* sealTool;    // the frame's tool that seals with the key
  const char* acrossTool;  // the one that seals across page edges; nullptr where there is none
};

// A key the test makes and plugs in, and what the seal tool says of it (empty: it seals).
struct KeyCase {
  softca_fixtures::Identity identity;
  std::string refusedStart, refusedEnd;
};

class KeyAtTheSeal : public ::testing::TestWithParam<AuthorityCase> {
 protected:
  testsim::SimProcess sim;
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  const fs::path store = folder.program / "demo-keys";

  static std::vector<KeyCase> keys() {
    auto who = [](const char* id) {
      return softca_fixtures::Identity{id, "福州闽江数据科技有限公司", "HRCA", "123456"};
    };
    std::vector<KeyCase> out;
    out.push_back({who("later"), "证书尚未生效（生效时间", "），不能盖章"});
    out.back().identity.notYetValid = true;
    out.push_back({who("lapsed"), "证书已过期（有效期至", "），不能盖章"});
    out.back().identity.expired = true;
    out.push_back({who("enciphers"), "证书不能用于盖章", ""});
    out.back().identity.rsa = true;
    out.back().identity.keyUsage = "keyEncipherment";
    out.push_back({who("signs"), "", ""});
    out.back().identity.keyUsage = "digitalSignature,nonRepudiation";
    return out;
  }

  // Only that key is plugged in.
  void insertOnly(const std::string& id) { testutil::writeFile(store / "inserted.txt", id.empty() ? "" : id + "\n"); }

  // The tool pressed: the view asks where the seal goes.
  void pressAndWaitForTheHint(SealPdfView* view, const char* tool) {
    ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view, tool));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->placing(); }, 10000)) << run.lastMessage();
  }
  void clickOnThePage(SealPdfView* view) {
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {},
                      QPoint(qRound(300 * view->zoom()), qRound(400 * view->zoom())));
  }
};

TEST_P(KeyAtTheSeal, OnlyAKeyStillInsertedAndFitToSealSeals) {
  const AuthorityCase& c = GetParam();
  // The keys, on the white list beside the demo's.
  std::string whiteList = testutil::readFile(store / "whitelist.txt");
  for (const KeyCase& k : keys()) {
    ASSERT_TRUE(softca_fixtures::makeIdentity(store, folder.work, k.identity)) << k.identity.id;
    whiteList += softca_fixtures::sha256Fingerprint(folder.work, k.identity.id) + "\n";
  }
  testutil::writeFile(store / "whitelist.txt", whiteList);

  run.run([&](programtest::ProgramRun& r) {
    r.window().resize(1920, 1080);  // room for every seal tool on the frame's bar
    ASSERT_NO_FATAL_FAILURE(r.openPackage(c.project));
    r.messages();  // the package's guide
    programtest::ClassicSteps steps{r, c.ca, c.sealTool};
    ASSERT_NO_FATAL_FAILURE(steps.clickNode("技术偏离表"));
    r.ui.files.push_back(folder.userPdf("技术偏离表.pdf", 3));
    ASSERT_NO_FATAL_FAILURE(steps.clickButton("saasinpdf"));
    const fs::path document = r.package().bidFolder() / "techDeviation.pdf";
    ASSERT_TRUE(fs::exists(document)) << r.lastMessage();
    SealPdfView* view = steps.view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->pageCount() == 3; }, 5000));
    r.messages();

    // Each key plugged in alone: refused at the tool with the reason, before any PIN, or sealed.
    for (const KeyCase& k : keys()) {
      SCOPED_TRACE(k.identity.id);
      insertOnly(k.identity.id);
      const int before = softca::countSeals(document.string());
      if (k.refusedStart.empty()) {
        ASSERT_NO_FATAL_FAILURE(steps.sealShown(document));
        EXPECT_EQ(r.messages(), std::vector<std::string>{});
        continue;
      }
      const size_t pinsBefore = r.ui.pinsAsked;
      ASSERT_NO_FATAL_FAILURE(programtest::ProgramRun::pressToolIn(view, c.sealTool));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !r.ui.texts().empty(); }, 10000));
      const std::vector<std::string> said = r.messages();
      ASSERT_EQ(said.size(), 1u);
      EXPECT_TRUE(said[0].starts_with(k.refusedStart) && said[0].ends_with(k.refusedEnd)) << said[0];
      EXPECT_FALSE(view->placing());
      EXPECT_EQ(r.ui.pinsAsked, pinsBefore);
      EXPECT_EQ(softca::countSeals(document.string()), before);
    }

    // The good key, logged in, pulled while the view asks where: the click seals nothing and
    // the supplier reads why. Pulled by its line, by its container moved away, and across pages.
    const int sealed = softca::countSeals(document.string());
    ASSERT_EQ(sealed, 1);
    const fs::path container = store / "signs.p12", aside = folder.work / "signs.p12";
    struct Pull {
      const char* how;
      const char* tool;
      std::function<void()> pull, plugBack;
    };
    std::vector<Pull> pulls{
        {"line taken out", c.sealTool, [&] { insertOnly(""); }, [&] { insertOnly("signs"); }},
        {"container moved away", c.sealTool, [&] { fs::rename(container, aside); },
         [&] { fs::rename(aside, container); }},
    };
    if (c.acrossTool)
      pulls.push_back(
          {"line taken out, across pages", c.acrossTool, [&] { insertOnly(""); }, [&] { insertOnly("signs"); }});
    for (const Pull& p : pulls) {
      SCOPED_TRACE(p.how);
      ASSERT_NO_FATAL_FAILURE(pressAndWaitForTheHint(view, p.tool));
      p.pull();
      clickOnThePage(view);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !r.ui.texts().empty(); }, 10000));
      EXPECT_EQ(r.messages(), std::vector<std::string>{"未检测到证书，请插入证书"});
      EXPECT_EQ(softca::countSeals(document.string()), sealed);
      p.plugBack();
    }
    // Plugged back, the same key seals again.
    ASSERT_NO_FATAL_FAILURE(steps.sealShown(document));
    EXPECT_EQ(r.messages(), std::vector<std::string>{});
  });
}

INSTANTIATE_TEST_SUITE_P(EveryAuthority, KeyAtTheSeal,
                         ::testing::Values(AuthorityCase{"HRPT", "福州市数据中心设备采购项目", "介质盖章", "骑缝章"},
                                           AuthorityCase{"FJCA_KT", "福州市教育装备采购项目", "介质盖章", "骑缝章"},
                                           AuthorityCase{"BJCA", "北京市档案数字化服务项目", "电子签章", "骑缝章"},
                                           AuthorityCase{"FJCA", "泉州市医疗设备采购项目", "电子签章", nullptr}),
                         [](const auto& info) { return std::string(info.param.ca); });

}  // namespace
