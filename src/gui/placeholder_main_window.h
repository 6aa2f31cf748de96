#pragma once
// The window that follows a successful login until the bid workspace's main window takes its
// place: who is logged in where, and the settings.
#include <QMainWindow>

namespace quenby {

class PlaceholderMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit PlaceholderMainWindow(QWidget* parent = nullptr);
};

}  // namespace quenby
