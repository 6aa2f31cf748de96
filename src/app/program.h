#pragma once
// The composition root: the one place that builds the program's objects and wires them
// together. main() builds a Program and runs its start-up steps; a program-level test does the
// same with only the outside world (simulator, key store, dialog answers) standing in.
//
// What lives for the whole run is built here at once (the certificate authority behind every
// signing frame, the registry, the windows' environments); the windows are built at their
// start-up step, once the application object and the data folder exist, together with the
// controllers they show (the windows get them handed in). The windows opened per click are
// built with their controllers by the factories below, which the program hands down. A new
// window or controller that the program owns is added here, not constructed inside another
// window.
#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/logger.h"
#include "controls/certificate_authority.h"
#include "core/certificate_switch.h"
#include "core/dialog_folders.h"
#include "core/login_controller.h"
#include "core/open_package.h"
#include "core/program_paths.h"
#include "core/server_policy.h"
#include "core/session.h"
#include "core/startup.h"
#include "gui/settings_window.h"
#include "platform/registry_store.h"
#include "workspace/package/open_trees.h"
#include "workspace/package/project_list_controller.h"

namespace quenby {

class LoginWindow;
class MainWindow;
class HostedWorkspacePage;
class EncryptionPanel;
struct LoginGate;
struct Workbench;

struct ProgramOptions {
  // Settings files, data/, log/ and "softca.ini"; empty: the executable's folder.
  std::filesystem::path programFolder;
};

// The settings window ("系统设置" of the main window) with its controller over the program's
// folders and registry, shown modally over the owner and freed when it closes.
class SettingsWindows : public ISettingsWindows {
 public:
  SettingsWindows(ProgramPaths& paths, RegistryStore& registry, std::string executablePath,
                  const CertificateSwitch& certificates)
      : paths_(paths), registry_(registry), executablePath_(std::move(executablePath)), certificates_(certificates) {}
  bool showSettings(QWidget* owner) override;

 private:
  ProgramPaths& paths_;
  RegistryStore& registry_;
  std::string executablePath_;
  const CertificateSwitch& certificates_;
};

class Program {
 public:
  // argc and argv must outlive the program (QApplication keeps them).
  Program(int& argc, char** argv, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The start-up and shut-down steps over this program's objects, in runProgram's order.
  StartupSteps steps();
  // The main window's event loop result once it closed; 0 before.
  int exitCode() const { return exitCode_; }

  ICertificateAuthority& certificateAuthority() { return *ca_; }
  // The program's folders; the bid-document root changes with "PathConfig.cfg" and the settings.
  ProgramPaths& paths() { return paths_; }
  // Filled by the login window; a test that starts at the main window fills them itself.
  Session& session() { return session_; }
  ServerPolicy& policy() { return policy_; }
  // The program's registry file ("registry.json" in the program folder).
  RegistryStore& registry() { return registry_; }
  // Where each kind of file dialog opens, kept in the registry.
  DialogFolders& dialogFolders() { return dialogFolders_; }
  ISettingsWindows& settingsWindows() { return settings_; }
  LoginWindow* loginWindow() const;
  // The main window and its pages while it runs; null before and after.
  MainWindow* mainWindow() const;
  HostedWorkspacePage* hostedWorkspace() const;
  EncryptionPanel* encryption() const;
  const OpenPackage& openPackage() const { return package_; }

 private:
  void initApplication(std::string_view title);
  void createLoginWindow();
  void runMainWindow();

  int& argc_;
  char** argv_;
  std::filesystem::path programFolder_;
  // The program's log, reached as common::programLog() while the program lives; freed last.
  common::Logger logger_;
  common::ProgramLogScope logScope_;
  ProgramPaths paths_;
  RegistryStore registry_;
  DialogFolders dialogFolders_;
  // Whether the server clients check certificates: "PathConfig.cfg", or the login window's choice.
  CertificateSwitch certificates_;
  SettingsWindows settings_;
  // Who is logged in where, and what the server allows: filled by the login window, read by
  // the main window; they outlive both.
  Session session_;
  ServerPolicy policy_;
  // Declared in build order; freed the other way round, windows before the application.
  std::optional<QApplication> app_;
  std::unique_ptr<ICertificateAuthority> ca_;
  // The login window, its signing frames and its controller.
  std::unique_ptr<LoginGate> login_;
  // The package open in the main window: the project list and the workspace entries fill it,
  // the workspace, the frames and the page server read it.
  OpenPackage package_;
  // The main window, its pages and their controllers.
  std::unique_ptr<Workbench> workbench_;
  int exitCode_ = 0;
};

std::unique_ptr<Program> buildProgram(int& argc, char** argv, ProgramOptions options = {});

// The windows the main window's hidden buttons open: the bid preview ("标书预览", both
// workflows) and the attachment upload window ("上传附件"); each is shown modally over the
// owner and freed when it closes.
class PreviewWindows : public IPreviewWindows {
 public:
  PreviewWindows(std::function<QWidget*()> owner, ServedPdf& served, const OpenPackage& package,
                 IOpenTrees* open = nullptr)
      : owner_(std::move(owner)), served_(served), package_(package), open_(open) {}
  void showBidPreview(const BidPreviewRequest& request) override;
  void showUploadAttach() override;

 private:
  std::function<QWidget*()> owner_;
  ServedPdf& served_;
  const OpenPackage& package_;
  IOpenTrees* open_;
};

}  // namespace quenby
