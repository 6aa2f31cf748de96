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

MainWindowPageServer::MainWindowPageServer(MainWindowPageHostCalls calls, const OpenPackage& package,
                                           const ProgramPaths& paths, PageServerOptions options)
    : calls_(std::move(calls)),
      server_(std::make_unique<PageServer>(*this, dispatcher_, package, paths, std::move(options))) {}

// The server stops (and its workers end) before the calls it uses go away.
MainWindowPageServer::~MainWindowPageServer() { server_.reset(); }

bool MainWindowPageServer::projectEncrypted() { return calls_.projectEncrypted && calls_.projectEncrypted(); }

void MainWindowPageServer::hostedPriceDataArrived() {
  if (calls_.hostedPriceDataArrived) calls_.hostedPriceDataArrived();
}

void MainWindowPageServer::runPageScript(const std::string& script) {
  if (calls_.runPageScript) calls_.runPageScript(script);
}

void MainWindowPageServer::printDeviationPdf(const std::string& kind) {
  if (calls_.printDeviationPdf) calls_.printDeviationPdf(kind);
}

}  // namespace quenby
