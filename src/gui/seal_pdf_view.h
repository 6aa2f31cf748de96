#pragma once
// The software seal application's window: the document rendered with QtPdf one page at a
// time, page buttons, the custom seal tools, placing a seal where the user clicks and taking
// one away from the context menu.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "controls/seal_viewport.h"

class QLabel;
class QPdfDocument;
class QScrollArea;
class QToolBar;
class QAction;

namespace quenby {

class PdfPageCanvas;

class SealPdfView : public QWidget, public softca::ISealViewport {
  Q_OBJECT
 public:
  explicit SealPdfView(QWidget* parent = nullptr);
  ~SealPdfView() override;

  void setOwner(softca::ISealViewportOwner* owner) { owner_ = owner; }
  // Messages of the seal application go here (the host shows them).
  void setMessageSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  // Whether clicks place seals; without it the application seals at its preset position.
  void setInteractive(bool on) { interactive_ = on; }

  // ISealViewport
  void ShowDocument(const std::string& path, int page) override;
  void ClearDocument() override;
  int CurrentPage() const override { return page_; }
  void GoToPage(int page) override;
  void SetTools(const std::vector<softca::SealTool>& tools) override;
  bool RequestPosition(const std::string& hint, std::function<void(std::optional<softca::PagePoint>)> done) override;
  void ShowMessage(const std::string& text) override;
  bool ShowPhoneCode(const std::string& picturePath, std::function<bool()> answered) override;

  // For the window layer and tests.
  QWidget* phoneCodeWindow() const { return phoneWindow_; }
  bool placing() const { return static_cast<bool>(pending_); }
  PdfPageCanvas* canvas() const { return canvas_; }
  QAction* toolAction(const QString& number) const;
  int pageCount() const;
  double zoom() const { return zoom_; }
  // A click on the page at a point given in page points (what a mouse click does).
  void clickAt(const softca::PagePoint& at);

 Q_SIGNALS:
  void documentShown();

 private:
  friend class PdfPageCanvas;
  void render();
  void canvasClicked(QPointF pixel);
  void canvasContextMenu(QPointF pixel, QPoint global);
  void cancelPlacing();
  softca::PagePoint toPage(QPointF pixel) const;

  softca::ISealViewportOwner* owner_ = nullptr;
  std::function<void(const std::string&)> sink_;
  bool interactive_ = true;
  QToolBar* toolbar_;
  QToolBar* sealTools_;
  QLabel* pageLabel_;
  QLabel* hintLabel_;
  QScrollArea* scroll_;
  PdfPageCanvas* canvas_;
  QPdfDocument* pdf_;
  std::string path_;
  int page_ = 0;
  double zoom_ = 1.25;
  std::pair<double, double> pageSize_{0, 0};  // points, as shown
  std::function<void(std::optional<softca::PagePoint>)> pending_;
  QPointer<QWidget> phoneWindow_;
};

class PdfPageCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit PdfPageCanvas(SealPdfView* view);
  void setImage(QImage image);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  SealPdfView* view_;
  QImage image_;
};

}  // namespace quenby
