#pragma once
// The main window's status bar panels: each asks for its own width while the window has room
// and gives way down to a narrowest one when it has not, so that what stands at the bar's
// right end (the encrypted mark) stays inside the window. A panel too narrow for its text
// shows it shortened with "…", the whole text in its tool tip.
#include <QLabel>
#include <QProgressBar>

namespace quenby {

inline constexpr int kNarrowestStatusPanel = 60;

class StatusPanel : public QLabel {
 public:
  // width 0: as wide as the layout makes it (the panel that takes the rest). width equal to
  // narrowest: a fixed width.
  StatusPanel(int width, int narrowest, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  void setText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int width_, narrowest_;
};

class PanelProgressBar : public QProgressBar {
 public:
  PanelProgressBar(int width, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  int width_;
};

}  // namespace quenby
