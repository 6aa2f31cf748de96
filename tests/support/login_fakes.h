/*
 * Fakes record what the login controller does through its view, UI, signing and launcher
 * interfaces, so no window or device is involved. Tests preset public fields, run the controller,
 * then read the same fields back. FakeView keeps each control's text and enabled flag in maps and
 * counts closes and terminate requests. FakeUi logs messages and confirmations and gives a preset
 * answer. FakeSigning answers from preset fields and throws for authorities listed in broken.
 * FakeLauncher logs every program and script and reports success.
 */
#pragma once
// Fakes of the login window, the user and the signing frames for the login controller's tests.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/login_view.h"
#include "platform/process_launcher.h"

namespace loginfake {

using quenby::LoginControl;

struct FakeView : quenby::ILoginView {
  std::map<LoginControl, std::string> texts;
  std::map<LoginControl, bool> enabled;
  LoginControl focused = LoginControl::LoginButton;
  bool accountShown = true, certificateShown = false, switchShown = false, numMark = false, caMark = false;
  std::string banner, version, title;
  std::vector<quenby::ServiceEntry> list;
  bool listShown = false;
  int closeTimerStarts = 0, oks = 0, cancels = 0, terminates = 0;
  std::optional<bool> ignoreCertificateChoice;  // offered, and ticked or not

  // A control never given text reads as the empty string.
  std::string text(LoginControl c) const override {
    auto it = texts.find(c);
    return it == texts.end() ? std::string() : it->second;
  }
  void setText(LoginControl c, const std::string& t) override { texts[c] = t; }
  void setEnabled(LoginControl c, bool on) override { enabled[c] = on; }
  // Not part of the interface; a control never set counts as enabled.
  bool isEnabled(LoginControl c) const {
    auto it = enabled.find(c);
    return it == enabled.end() || it->second;
  }
  void focus(LoginControl c) override { focused = c; }
  void showAccountControls(bool v) override { accountShown = v; }
  void showCertificateControls(bool v) override { certificateShown = v; }
  void showModeSwitch(bool v) override { switchShown = v; }
  void showModeMarks(bool a, bool c) override {
    numMark = a;
    caMark = c;
  }
  void setBanner(const std::string& t) override { banner = t; }
  void setVersionText(const std::string& t) override { version = t; }
  void setApplicationTitle(const std::string& t) override { title = t; }
  void showServiceList(const std::vector<quenby::ServiceEntry>& s) override {
    list = s;
    listShown = true;
  }
  void hideServiceList() override { listShown = false; }
  bool serviceListShown() const override { return listShown; }
  void startCloseTimer() override { ++closeTimerStarts; }
  void closeWithOk() override { ++oks; }
  void closeWithCancel() override { ++cancels; }
  void requestTerminate() override { ++terminates; }
  void showIgnoreCertificateChoice(bool ticked) override { ignoreCertificateChoice = ticked; }
};

// The defaulted == lets tests compare whole vectors of Shown at once.
struct Shown {
  std::string text, caption;
  quenby::MessageIcon icon = quenby::MessageIcon::None;
  bool operator==(const Shown&) const = default;
};

struct FakeUi : quenby::ILoginUi {
  std::vector<Shown> shown;
  std::vector<std::string> confirms;
  bool answer = true;
  std::function<void()> whileShown;  // runs while a message is on screen
  // Routed through messageBox with an empty caption and no icon, so plain messages also land in
  // shown and trigger whileShown.
  void showMessage(const std::string& t) override { messageBox(t, "", quenby::MessageIcon::None); }
  void messageBox(const std::string& t, const std::string& c, quenby::MessageIcon i) override {
    shown.push_back({t, c, i});
    // Runs after the message is appended, so the hook already sees it in shown.
    if (whileShown) whileShown();
  }
  // Recorded caption first: caption "Quit" and text "Sure?" give "Quit|Sure?". Every call gets the
  // same preset answer.
  bool confirm(const std::string& t, const std::string& c) override {
    confirms.push_back(c + "|" + t);
    return answer;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& s : shown) out.push_back(s.text);
    return out;
  }
};

struct FakeSigning : quenby::ILoginSigning {
  std::string version = "3.1.0.5";
  std::set<std::string> broken;  // authorities whose control is missing
  std::string bjcaSerial = "BJ-0001";
  std::string keySerial = "HRPT-SN-0001", keySupplier = "福州闽江数据科技有限公司";
  std::string checked = "HRPT-SN-0001";  // what the PIN check answers
  std::vector<std::string> prepared, pins;

  // Shared by the checks below: throws std::runtime_error naming the authority code; bjcaCarNo
  // never calls it.
  void fail(const std::string& ca) {
    if (broken.count(ca)) throw std::runtime_error(ca + " control is not installed");
  }
  std::string hrptVersion() override {
    fail("HRPT");
    return version;
  }
  void prepareFrame(const quenby::Authority& ca) override {
    fail(ca.code());
    prepared.push_back(ca.code());
  }
  std::string bjcaCarNo() override { return bjcaSerial; }
  // The throw comes before the outputs are written, so a broken authority leaves serial and
  // supplier untouched; false only when keySerial is empty.
  bool readKey(const quenby::Authority& ca, std::string& serial, std::string& supplier) override {
    fail(ca.code());
    serial = keySerial;
    supplier = keySupplier;
    return !serial.empty();
  }
  // The PIN is recorded after the throw check, so a broken authority's PINs never reach pins; the
  // answer is checked whatever the PIN.
  std::string checkKey(const quenby::Authority& ca, const std::string& pin) override {
    fail(ca.code());
    pins.push_back(pin);
    return checked;
  }
};

// Records only the program path or script text, ignores the other arguments, always returns true
// and never writes the error string.
struct FakeLauncher : quenby::IProcessLauncher {
  std::vector<std::string> programs, scripts;
  bool start(const std::filesystem::path& p, const std::vector<std::string>&, const std::filesystem::path&,
             std::string*) override {
    programs.push_back(p.string());
    return true;
  }
  bool startScript(const std::string& s, const std::filesystem::path&, std::string*) override {
    scripts.push_back(s);
    return true;
  }
};

}  // namespace loginfake
