// The composition root's own objects, without running the program's steps.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/program.h"
#include "common/text.h"
#include "core/compat_flags.h"
#include "core/program_folder.h"
#include "gui/settings_window.h"
#include "platform/registry_store.h"
#include "support/testutil.h"

using namespace quenby;

namespace {

int argc = 1;
char name[] = "program_guitest";
char* argv[] = {name, nullptr};

QApplication& app() {
  // Never destroyed: Qt's own globals may be gone by the time static objects end.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Opens the program's settings window from its factory, as "系统设置" does, and reads whether it
// shows "以管理员身份运行" ticked; the window is cancelled.
bool settingsShowRunAsAdmin(Program& program) {
  bool ticked = false, seen = false;
  QTimer::singleShot(0, [&] {
    SettingsWindow* window = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (window = qobject_cast<SettingsWindow*>(QApplication::activeModalWidget())) != nullptr; }, 10000));
    auto* option = window->findChild<QAbstractButton*>("ChkAdmin");
    ASSERT_NE(option, nullptr);
    ticked = option->isChecked();
    seen = true;
    window->reject();
  });
  EXPECT_FALSE(program.settingsWindows().showSettings(nullptr)) << "cancelled: nothing saved";
  EXPECT_TRUE(seen) << "the settings window did not open";
  return ticked;
}

}  // namespace

// Two programs over two program folders in one process: each one's settings window reads the
// registry of its own folder, not the one of the folder seen first.
TEST(ProgramSettings, EachProgramFolderHasItsOwnRegistry) {
  app();
  testutil::TempDir first, second, bids;
  for (const std::filesystem::path& folder : {first.path(), second.path()})
    testutil::writeFile(folder / "PathConfig.cfg", common::utf8ToAnsi(bids.path().string() + "\r\nfalse\r\nfalse\r\n"));
  // Only the second folder's registry says the program runs as administrator.
  RegistryStore(RegistryStore::defaultFile(second.path()))
      .writeString(kCompatLayersKey, executablePath(), "~  RUNASADMIN");

  auto program = buildProgram(argc, argv, {first.path()});
  EXPECT_FALSE(settingsShowRunAsAdmin(*program));
  program.reset();
  program = buildProgram(argc, argv, {second.path()});
  EXPECT_TRUE(settingsShowRunAsAdmin(*program));
}
