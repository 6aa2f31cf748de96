#pragma once
// The composition root: the one place that builds the program's objects and wires them
// together. main() builds a Program and runs its start-up steps; a program-level test does the
// same with only the outside world (simulator, key store, dialog answers) standing in.
//
// What lives for the whole run is built here at once (the certificate authority behind every
// signing frame, the windows' environments); the windows are built at their start-up step,
// once the application object and the data module exist. A new window or controller that the
// program owns is added here, not constructed inside another window.
#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/certificate_authority.h"
#include "core/login_controller.h"
#include "core/startup.h"
#include "workspace/project_list_controller.h"

namespace quenby {

class LoginWindow;
class MainWindow;
class HostedWorkspacePage;
class EncryptionPanel;
struct EncryptionWiring;

struct ProgramOptions {
  // Settings files, data/, log/ and "softca.ini"; empty: the executable's folder.
  std::filesystem::path programFolder;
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
  LoginWindow* loginWindow() const { return login_.get(); }
  MainWindow* mainWindow() const { return mainWindow_.get(); }
  HostedWorkspacePage* hostedWorkspace() const { return hosted_.get(); }
  EncryptionPanel* encryption() const { return encryption_.get(); }

 private:
  void initApplication(std::string_view title);
  void createLoginWindow();
  void runMainWindow();

  int& argc_;
  char** argv_;
  std::filesystem::path programFolder_;
  // Declared in build order; freed the other way round, windows before the application.
  std::optional<QApplication> app_;
  std::unique_ptr<ICertificateAuthority> ca_;
  std::unique_ptr<LoginWindow> login_;
  std::unique_ptr<MainWindow> mainWindow_;
  std::unique_ptr<HostedWorkspacePage> hosted_;
  std::unique_ptr<EncryptionWiring> encryptionFrames_;
  std::unique_ptr<EncryptionPanel> encryption_;
  int exitCode_ = 0;
};

std::unique_ptr<Program> buildProgram(int& argc, char** argv, ProgramOptions options = {});

// The windows the main window's hidden buttons open: the bid preview ("标书预览", both
// workflows) and the attachment upload window ("上传附件"); each is shown modally over the
// owner and freed when it closes.
void addPreviewWindows(MainWindowHooks& hooks, std::function<QWidget*()> owner);

}  // namespace quenby
