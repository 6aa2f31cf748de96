// Text from the server shown as it stands, in the program built through its composition root
// against platform-sim: an organisation name with markup in the login reply, logged in through
// the login window, shows in the status bar and its tool tip as the characters it holds, as a
// screen reader reads them and as the tip is drawn (no bold, no red, no link, no picture).
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <string>

#include "common/json.h"
#include "core/http_sim.h"
#include "gui/main_window.h"
#include "support/program_fixture.h"
#include "support/testutil.h"

using namespace quenby;

namespace {

std::string accessibleText(QWidget* w, QAccessible::Text which) {
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(w);
  return read ? read->text(which).toStdString() : std::string("(not accessible)");
}

// The red of the markup's <font color=red> in a picture of the widget.
int redPixels(QWidget* w) {
  const QImage shot = w->grab().toImage();
  int red = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor px = shot.pixelColor(x, y);
      red += px.red() > 180 && px.green() < 90 && px.blue() < 90;
    }
  return red;
}

TEST(OutsideText, AnOrganisationNameWithMarkupShowsAsItStandsInTheStatusBarAndItsToolTip) {
  testutil::TempDir scenario;
  const std::string org =
      "<b>福州闽江</b><font color=red>数据科技</font><a href=\"http://127.0.0.1:1/\">有限公司</a>"
      "<img src=\"file:///usr/share/icons/hicolor/48x48/apps/debian-logo.png\">";
  // The demo account's login reply, the organisation's name replaced.
  common::Json data = common::Json::object(), inner = common::Json::object(), organization = common::Json::object(),
               members = common::Json::object(), merge = common::Json::object(), file = common::Json::object();
  organization.set("orgName", org);
  members.set("userName", "演示用户");
  members.set("userId", "SUP0001");
  inner.set("accessToken", "TOKEN-SUP0001-7F3A");
  inner.set("organization", std::move(organization));
  inner.set("members", std::move(members));
  data.set("result", "success");
  data.set("timestamp", "2024-05-20 09:30:00");
  data.set("data", std::move(inner));
  merge.set("data", std::move(data));
  file.set("merge", std::move(merge));
  testutil::writeFile(scenario / "rf_findPassWord.json", file.dump());

  testsim::SimProcess sim{{"--scenario", scenario.path().string()}};
  programtest::ProgramFolder folder{sim};
  programtest::ProgramRun run{folder};
  run.run([&](programtest::ProgramRun& r) {
    auto* panel = r.child<QLabel>("StatusPanel0");
    ASSERT_NE(panel, nullptr);
    const std::string shown = org + "\\演示用户";
    ASSERT_TRUE(QTest::qWaitFor([&] { return programtest::str(panel->text()) == shown; }, 5000))
        << programtest::str(panel->text());
    EXPECT_EQ(accessibleText(panel, QAccessible::Name), shown);
    EXPECT_EQ(accessibleText(panel, QAccessible::Description), shown);

    // The pointer rests on the panel: its tool tip shows the whole text, as it stands.
    const QPoint at = panel->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, panel->mapToGlobal(at));
    QApplication::sendEvent(panel, &hover);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
    QLabel* tip = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "qtooltip_label" && top->isVisible()) tip = qobject_cast<QLabel*>(top);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(accessibleText(tip, QAccessible::Name), shown);
    EXPECT_EQ(redPixels(tip), 0);
    QToolTip::hideText();
  });
}

}  // namespace
