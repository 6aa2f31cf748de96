// What the helpers that drive the whole program share: a dialog seam that answers everything,
// the program folder as an installation leaves it, and the session as the login leaves it.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/text.h"
#include "core/program_folder.h"
#include "core/ui.h"

namespace quenby::bench {

// Every question answered with OK, nothing chosen; the messages are counted only.
struct QuietUi : IUi {
  int shown = 0;
  void showMessage(const std::string&) override { ++shown; }
  void messageBox(const std::string&, const std::string&, MessageIcon) override { ++shown; }
  bool confirm(const std::string&, const std::string&) override { return true; }
  Answer ask(const std::string&, const std::string&, Buttons b, MessageIcon) override {
    return b == Buttons::YesNo ? Answer::Yes : Answer::Ok;
  }
  std::optional<std::filesystem::path> openFile(const std::string&, const std::string&,
                                                const std::filesystem::path&) override {
    return {};
  }
  std::optional<std::filesystem::path> saveFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::optional<std::filesystem::path> chooseFolder(const std::string&, const std::filesystem::path&) override {
    return {};
  }
  std::optional<std::string> askText(const std::string&, const std::string&, bool) override { return {}; }
  std::optional<size_t> chooseItem(const std::string&, const std::string&, const std::vector<std::string>&) override {
    return {};
  }
};

// The program folder with its bid folder and the software CA with no key inserted: enough for
// a package's signing frame to open.
inline void layProgramFolder(const std::filesystem::path& folder) {
  setProgramFolderOverride(folder);
  std::filesystem::create_directories(folder / "标书");
  std::ofstream(folder / "PathConfig.cfg", std::ios::binary)
      << common::utf8ToAnsi((folder / "标书").string() + "\r\nfalse\r\nfalse\r\n");
  std::filesystem::create_directories(folder / "keys");
  std::ofstream(folder / "softca.ini", std::ios::binary) << "keystore=keys\n";
}

// The program folder as start-up leaves it and the session as the login leaves it.
inline void signIn(Program& program, const std::string& server) {
  program.paths().createDataFolder();
  Session& session = program.session();
  session.setServer(server);
  session.supplierId = "SUP0001";
  session.accessToken = "TOKEN-SUP0001-7F3A";
  session.orgName = "福州闽江数据科技有限公司";
  session.serverTime = "2024-05-20 09:30:00";
}

}  // namespace quenby::bench
