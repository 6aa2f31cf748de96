#pragma once
// The embedded browser that shows the server's quotation pages (classic price page, hosted
// quotation pages, deviation pages): Qt WebEngine behind IQuotationBrowser. Evaluations and
// printing are waited for in a local event loop with a time limit; the page's JavaScript
// dialogs are never shown; the developer tools open in a window of their own.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "workspace/price/quotation_bridge.h"

class QWebEnginePage;
class QWebEngineView;

namespace quenby {

class QuotationBrowser : public QWidget, public IQuotationBrowser {
  Q_OBJECT
 public:
  explicit QuotationBrowser(QWidget* parent = nullptr);
  ~QuotationBrowser() override;

  // Moves the browser into the container's layout (one is made when it has none).
  void placeInto(QWidget* host);
  QWebEngineView* view() const { return view_; }
  QWebEnginePage* page() const;
  // The developer tools window once opened, else nullptr.
  QWidget* devToolsWindow() const { return devTools_; }

  // IQuotationBrowser
  void setEvents(IQuotationPageEvents* events) override { events_ = events; }
  void runScript(const std::string& script) override;
  PageScriptReply evaluate(const std::string& script, std::chrono::milliseconds timeout) override;
  bool settleInput(std::chrono::milliseconds timeout) override;
  std::string address() const override;
  void load(const std::string& url) override;
  void openDevTools() override;
  bool printToPdf(const std::filesystem::path& file, std::chrono::milliseconds timeout) override;

 private:
  QWebEngineView* view_ = nullptr;
  IQuotationPageEvents* events_ = nullptr;
  QPointer<QWidget> devTools_;
  std::string requested_;  // the address of the last load asked for, until every load asked for ends
  int loadsPending_ = 0;   // a superseded load still reports its end, after the next one was asked for
};

}  // namespace quenby
