#pragma once
// The local page server as the main window runs it: worker steps reach the main thread through
// queued calls on the application object, and the window answers the host's questions.
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "workspace/main_thread_dispatcher.h"
#include "workspace/page_server.h"
#include "workspace/project_list_controller.h"

namespace quenby {

// Queued calls on the main thread's event loop, in posted order. Steps still queued when the
// dispatcher goes away are dropped with its context object, so none runs against a dead window.
class QtMainThreadDispatcher : public IMainThreadDispatcher {
 public:
  QtMainThreadDispatcher();  // on the main thread
  ~QtMainThreadDispatcher() override;
  void post(std::function<void()> step) override;

 private:
  std::unique_ptr<QObject> context_;
};

// What the page server asks of the main window; each answer is read on the main thread.
struct MainWindowPageHostCalls {
  std::function<bool()> projectEncrypted;
  std::function<void()> hostedPriceDataArrived;
  std::function<void(const std::string&)> runPageScript;
  std::function<void(const std::string&)> printDeviationPdf;
};

class MainWindowPageServer : public IPageServerHost, public ILocalPageServer {
 public:
  // paths: the program folder the server serves from.
  MainWindowPageServer(MainWindowPageHostCalls calls, const OpenPackage& package, const ProgramPaths& paths,
                       PageServerOptions options = {});
  ~MainWindowPageServer() override;
  bool start(int port) override { return server_->start(port); }
  ServedPdf& servedPdf() { return server_->servedPdf(); }

 protected:
  bool projectEncrypted() override;
  void hostedPriceDataArrived() override;
  void runPageScript(const std::string& script) override;
  void printDeviationPdf(const std::string& kind) override;

 private:
  MainWindowPageHostCalls calls_;
  QtMainThreadDispatcher dispatcher_;
  std::unique_ptr<PageServer> server_;
};

}  // namespace quenby
