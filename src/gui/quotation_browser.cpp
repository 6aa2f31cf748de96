#include "gui/quotation_browser.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "common/logger.h"
#include "platform/atomic_file.h"
#include "platform/browser_environment.h"

namespace quenby {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The page's side of settling the input: counts the marker key (F24, on no keyboard in use)
// and keeps it from the page's own handlers. Answers the count so far.
constexpr const char* kInputMarkerScript =
    "(function(){if(!window.__quenbyInputMarker){window.__quenbyInputMarker=true;window.__quenbyInputMarks=0;"
    "var f=function(e){if(e.key!=='F24')return;if(e.type==='keydown')window.__quenbyInputMarks++;"
    "e.preventDefault();e.stopImmediatePropagation();};"
    "['keydown','keypress','keyup'].forEach(function(t){window.addEventListener(t,f,true);});}"
    "return window.__quenbyInputMarks;})()";

// The quotation pages' alert, confirm and prompt boxes are not shown: the user would see
// the server's script talk, and a box left open would stall the page. Each is logged; the
// script carries on as if cancelled.
class QuotationWebPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  void javaScriptAlert(const QUrl&, const QString& msg) override {
    common::programLog("info:页面提示(未显示):" + msg.toStdString());
  }
  bool javaScriptConfirm(const QUrl&, const QString& msg) override {
    common::programLog("info:页面确认(未显示):" + msg.toStdString());
    return false;
  }
  bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) override {
    common::programLog("info:页面输入(未显示):" + msg.toStdString());
    return false;
  }
};

// Runs a local event loop until `done` says so or the time is up; the window keeps painting
// and timers keep running, user input waits. False on time-out.
template <typename Done>
bool waitFor(std::chrono::milliseconds timeout, Done done, QEventLoop& loop) {
  if (done()) return true;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(static_cast<int>(timeout.count()));
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return done();
}

// Chromium's sandbox cannot run as root and the engine would end the program instead; the
// switch must be set before the engine starts, that is before the first page is made.
void allowEngineAsRoot() {
  if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))
    setBrowserVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

}  // namespace

QuotationBrowser::QuotationBrowser(QWidget* parent) : QWidget(parent) {
  allowEngineAsRoot();
  setObjectName("CefWinParent");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  view_->setObjectName("webBrowser2");
  view_->setPage(new QuotationWebPage(view_));
  layout->addWidget(view_);
  connect(page(), &QWebEnginePage::loadStarted, this, [this] {
    if (events_) events_->pageLoadStarted();
  });
  connect(page(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
    // The end of a superseded load must not make the address fall back to the old page's.
    if (loadsPending_ > 0) --loadsPending_;
    if (ok && page()->url() == QUrl(q(requested_))) loadsPending_ = 0;
    if (loadsPending_ == 0) requested_.clear();
    if (!events_) return;
    // Nothing a page event does may cross the event loop.
    try {
      events_->pageLoadFinished(ok);
    } catch (const std::exception& e) {
      common::programLog(std::string("error:") + e.what());
    }
  });
}

QuotationBrowser::~QuotationBrowser() {
  if (devTools_) delete devTools_.data();
}

QWebEnginePage* QuotationBrowser::page() const { return view_->page(); }

void QuotationBrowser::placeInto(QWidget* host) {
  if (!host || parentWidget() == host) return;
  if (!host->layout()) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  host->layout()->addWidget(this);
  show();
}

void QuotationBrowser::runScript(const std::string& script) {
  page()->runJavaScript(q(script), QWebEngineScript::MainWorld);
}

PageScriptReply QuotationBrowser::evaluate(const std::string& script, std::chrono::milliseconds timeout) {
  struct Answer {
    bool done = false;
    QVariant value;
  };
  auto answer = std::make_shared<Answer>();
  QEventLoop loop;
  QPointer<QEventLoop> waiting(&loop);
  // The answer may come after the wait gave up; it then only fills the orphaned record.
  page()->runJavaScript(q(script), QWebEngineScript::MainWorld, [answer, waiting](const QVariant& v) {
    answer->done = true;
    answer->value = v;
    if (waiting) waiting->quit();
  });
  // A render process that ends will never answer.
  QMetaObject::Connection ended = connect(page(), &QWebEnginePage::renderProcessTerminated, &loop, &QEventLoop::quit);
  waitFor(
      timeout, [&] { return answer->done; }, loop);
  disconnect(ended);

  PageScriptReply reply;
  if (!answer->done) return reply;
  reply.answered = true;
  const QVariantList pair = answer->value.toList();
  if (pair.size() == 2) {
    reply.ok = pair[0].toBool();
    reply.text = pair[1].toString().toStdString();
  }
  return reply;
}

// The engine hands the page one key at a time and the next only when the page took the last,
// while a script goes by another way: keys typed just before a click can still be on their
// way when the click asks the page. A marker key sent behind them arrives after them.
bool QuotationBrowser::settleInput(std::chrono::milliseconds timeout) {
  QWidget* keys = view_->focusProxy() ? view_->focusProxy() : view_;
  // Without the keyboard focus nothing is being typed into the page.
  if (!keys->hasFocus()) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  PageScriptReply before = evaluate(EvalScriptFor(kInputMarkerScript), left());
  long long count = 0;
  if (!before.answered || !before.ok ||
      std::from_chars(before.text.data(), before.text.data() + before.text.size(), count).ec != std::errc())
    return false;
  const std::string expected = std::to_string(count + 1);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F24, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_F24, Qt::NoModifier);
  QCoreApplication::sendEvent(keys, &press);
  QCoreApplication::sendEvent(keys, &release);
  while (std::chrono::steady_clock::now() < deadline) {
    PageScriptReply seen = evaluate(EvalScriptFor("window.__quenbyInputMarks"), left());
    if (seen.answered && seen.ok && seen.text == expected) return true;
    QEventLoop pause;
    waitFor(
        std::chrono::milliseconds(5), [] { return false; }, pause);
  }
  return false;
}

std::string QuotationBrowser::address() const {
  if (!requested_.empty()) return requested_;
  return page()->url().toString().toStdString();
}

void QuotationBrowser::load(const std::string& url) {
  requested_ = url;
  ++loadsPending_;
  page()->load(QUrl(q(url)));
}

void QuotationBrowser::openDevTools() {
  if (!devTools_) {
    auto* tools = new QWebEngineView();
    tools->setObjectName("devTools");
    tools->setAttribute(Qt::WA_DeleteOnClose, false);
    tools->setWindowTitle(QString::fromUtf8("开发者工具"));
    tools->resize(1000, 700);
    page()->setDevToolsPage(tools->page());
    devTools_ = tools;
  }
  devTools_->show();
  devTools_->raise();
}

bool QuotationBrowser::printToPdf(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
  struct Printed {
    bool done = false;
    QByteArray bytes;
  };
  auto printed = std::make_shared<Printed>();
  QEventLoop loop;
  QPointer<QEventLoop> waiting(&loop);
  page()->printToPdf(
      [printed, waiting](const QByteArray& bytes) {
        printed->done = true;
        printed->bytes = bytes;
        if (waiting) waiting->quit();
      },
      QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()), QPageRanges());
  if (!waitFor(
          timeout, [&] { return printed->done; }, loop) ||
      printed->bytes.isEmpty())
    return false;
  try {
    writeFileAtomically(file, std::string_view(printed->bytes.constData(), static_cast<size_t>(printed->bytes.size())));
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    return false;
  }
  return true;
}

}  // namespace quenby
