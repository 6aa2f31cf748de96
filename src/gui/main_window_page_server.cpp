#include "gui/main_window_page_server.h"

#include <QMetaObject>

#include "common/logger.h"

namespace quenby {

QtMainThreadDispatcher::QtMainThreadDispatcher() : context_(std::make_unique<QObject>()) {}

QtMainThreadDispatcher::~QtMainThreadDispatcher() = default;

void QtMainThreadDispatcher::post(std::function<void()> step) {
  QMetaObject::invokeMethod(
      context_.get(),
      [step = std::move(step)] {
        // A step's failure must not cross the event loop.
        try {
          step();
        } catch (const std::exception& e) {
          common::programLog(std::string("error:") + e.what());
        } catch (...) {
          common::programLog("error:unknown failure in a page server step");
        }
      },
      Qt::QueuedConnection);
}

MainWindowPageServer::MainWindowPageServer(IPageServerHost& host, const OpenPackage& package, const ProgramPaths& paths,
                                           PageServerOptions options)
    : server_(std::make_unique<PageServer>(host, dispatcher_, package, paths, std::move(options))) {}

// The server stops (and its workers end) before the dispatcher its steps are queued on goes.
MainWindowPageServer::~MainWindowPageServer() { server_.reset(); }

}  // namespace quenby
