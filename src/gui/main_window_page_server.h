#pragma once
// The local page server as the main window runs it: worker steps reach the main thread through
// queued calls on the application object, and the window answers the host's questions.
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "workspace/package/main_thread_dispatcher.h"
#include "workspace/package/project_list_controller.h"
#include "workspace/pageserver/page_server.h"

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

class MainWindowPageServer : public ILocalPageServer {
 public:
  // host: what the server asks of the window (the price pages), on the main thread; it
  // outlives the server. paths: the program folder the server serves from.
  MainWindowPageServer(IPageServerHost& host, const OpenPackage& package, const ProgramPaths& paths,
                       PageServerOptions options = {});
  ~MainWindowPageServer() override;
  bool start(int port) override { return server_->start(port); }
  ServedPdf& servedPdf() { return server_->servedPdf(); }

 private:
  QtMainThreadDispatcher dispatcher_;
  std::unique_ptr<PageServer> server_;
};

}  // namespace quenby
