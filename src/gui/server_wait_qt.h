#pragma once
// A window's IServerWait: the request runs on the window's one worker thread (requests of the
// window's server client thus never overlap) while a local event loop keeps the window alive.
// Meanwhile the cursor is busy, the status line shows the wait's text, typing into text fields
// goes on, and clicks, keys and shortcuts for the window's other controls are refused, so that
// no second action starts. Widgets marked with allowWhileWaiting stay usable (a cancel button).
// Hiding the window (it is closed) or ending the program gives the wait up.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <vector>

#include "core/server_wait.h"

class QWidget;

namespace quenby {

class ServerWaitQt final : public QObject, public IServerWait {
  Q_OBJECT
 public:
  // showStatus shows a wait's text, and "" once no wait is left.
  ServerWaitQt(QWidget* window, std::function<void(const QString&)> showStatus);
  ~ServerWaitQt() override;  // after a request still running has ended

  void run(std::string_view waitText, const std::function<void()>& work, const std::function<void()>& stop) override;
  bool waiting() const { return !waits_.empty(); }
  // A handler that comes up while a request is waited for (a timer, a queued call) runs once
  // the wait is over and the event loop comes round, as it did when the window froze.
  void later(std::function<void()> handler) { later_.push_back(std::move(handler)); }

  // The widget takes clicks and keys while a request is waited for.
  static void allowWhileWaiting(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Wait;
  void wake();
  bool refused(QObject* watched, QEvent* event);

  QPointer<QWidget> window_;
  std::function<void(const QString&)> showStatus_;
  QThreadPool pool_;
  std::vector<Wait*> waits_;  // the innermost last
  bool pressRefused_ = false;
  std::vector<std::function<void()>> later_;
};

}  // namespace quenby
