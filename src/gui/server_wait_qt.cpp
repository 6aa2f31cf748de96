#include "gui/server_wait_qt.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace quenby {

namespace {

constexpr const char* kAllowedProperty = "quenbyAllowedWhileWaiting";

// Typing into an editable field starts nothing.
bool isTextField(QWidget* w) {
  if (qobject_cast<QLineEdit*>(w)) return true;
  for (QWidget* p = w; p && !p->isWindow(); p = p->parentWidget()) {
    if (auto* t = qobject_cast<QTextEdit*>(p)) return !t->isReadOnly();
    if (auto* t = qobject_cast<QPlainTextEdit*>(p)) return !t->isReadOnly();
  }
  return false;
}

bool allowedWhileWaiting(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget()) {
    if (p->property(kAllowedProperty).toBool()) return true;
    if (p->isWindow()) break;
  }
  return false;
}

}  // namespace

struct ServerWaitQt::Wait {
  QString text;
  QEventLoop loop;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;  // the worker has ended

  bool isDone() {
    std::lock_guard lock(m);
    return done;
  }
};

ServerWaitQt::ServerWaitQt(QWidget* window, std::function<void(const QString&)> showStatus)
    : window_(window), showStatus_(std::move(showStatus)) {
  pool_.setMaxThreadCount(1);
}

ServerWaitQt::~ServerWaitQt() { pool_.waitForDone(); }

void ServerWaitQt::allowWhileWaiting(QWidget* widget) { widget->setProperty(kAllowedProperty, true); }

void ServerWaitQt::run(std::string_view waitText, const std::function<void()>& work,
                       const std::function<void()>& stop) {
  // A worker of its own (the page server's) has no window to keep going: it waits in place.
  if (QThread::currentThread() != thread()) {
    work();
    return;
  }
  Wait w;
  w.text = QString::fromUtf8(waitText.data(), static_cast<int>(waitText.size()));
  // Whichever way this ends, the window is as it was before.
  struct Shown {
    ServerWaitQt& self;
    Wait& w;
    Shown(ServerWaitQt& s, Wait& wait) : self(s), w(wait) {
      if (self.waits_.empty()) {
        self.pressRefused_ = false;
        qApp->installEventFilter(&self);
      }
      self.waits_.push_back(&w);
      QApplication::setOverrideCursor(Qt::BusyCursor);
      if (self.showStatus_) self.showStatus_(w.text);
    }
    ~Shown() {
      std::erase(self.waits_, &w);
      QApplication::restoreOverrideCursor();
      if (self.showStatus_) self.showStatus_(self.waits_.empty() ? QString() : self.waits_.back()->text);
      if (!self.waits_.empty()) return;
      qApp->removeEventFilter(&self);
      if (!self.later_.empty())
        QTimer::singleShot(0, &self, [s = &self] {
          auto handlers = std::move(s->later_);
          s->later_.clear();
          for (auto& h : handlers) h();
        });
    }
  } shown(*this, w);

  Wait* wp = &w;
  pool_.start([this, &work, wp] {
    work();
    {
      std::lock_guard lock(wp->m);
      wp->done = true;
      wp->cv.notify_all();
    }
    // The wait may be gone from here on; the window's object is not (it waits for this thread).
    QMetaObject::invokeMethod(
        this, [this] { wake(); }, Qt::QueuedConnection);
  });

  if (!w.isDone()) w.loop.exec();
  if (w.isDone()) return;
  // The window closed or the program ends: the request stops soon, and nobody handles its reply.
  stop();
  std::unique_lock lock(w.m);
  w.cv.wait(lock, [&] { return w.done; });
  throw ServerWaitAbandoned{};
}

void ServerWaitQt::wake() {
  for (Wait* w : waits_)
    if (w->isDone()) w->loop.quit();
}

bool ServerWaitQt::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Hide && !event->spontaneous()) {
    for (Wait* w : waits_) w->loop.quit();  // given up
    return false;
  }
  return refused(watched, event);
}

bool ServerWaitQt::refused(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: break;
    case QEvent::Shortcut: {
      QWidget* active = QApplication::activeWindow();
      return !active || active == window_;
    }
    default: return false;
  }
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !window_ || w->window() != window_) return false;
  if (allowedWhileWaiting(w) || isTextField(w)) return false;
  // A button pressed before the wait began is let go (it acts then, as it did after the wait);
  // one pressed while waiting is not.
  if (event->type() == QEvent::MouseButtonRelease) return std::exchange(pressRefused_, false);
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) pressRefused_ = true;
  // Escape closes a dialog, which gives the wait up.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
    return false;
  return true;
}

}  // namespace quenby
