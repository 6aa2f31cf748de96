/*
 * Shows one PDF page at a time on a canvas inside a scroll area, with page and zoom buttons and a
 * row of seal tools supplied by the owner. Pages are rendered with QtPdf at the owner's page size
 * when it gives one. RequestPosition stores a callback; the next left click turns the canvas pixel
 * into page points and hands them over, while Escape, a new request or closing the document hands
 * it nullopt. Slots run their work through guarded, so no exception reaches Qt.
 */
#include "gui/seal_pdf_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPixmap>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <QTimer>

#include <cmath>

#include "common/base64.h"
#include "common/logger.h"
#include "common/user_message.h"
#include "gui/plain_text.h"
#include "gui/qr_code_window.h"
#include "gui/qt_ui.h"

namespace quenby {

namespace {

// Slots must not let an error escape into Qt. The user reads our own sentence, the log the detail.
template <typename F>
void guarded(SealPdfView* view, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
    // The user message is itself shown inside a try, so a failure there is dropped rather than
    // thrown back into Qt; a non-standard exception is only logged.
    try {
      view->ShowMessage(common::userText(e));
    } catch (...) {
    }
  } catch (...) {
    common::programLog("error:unknown");
  }
}

}  // namespace

PdfPageCanvas::PdfPageCanvas(SealPdfView* view) : QWidget(view), view_(view) {
  setFocusPolicy(Qt::ClickFocus);
  setObjectName("PdfPageCanvas");
}

void PdfPageCanvas::setImage(QImage image) {
  image_ = std::move(image);
  // The widget takes the image's size in device-independent pixels: a 1190 x 1684 image at ratio 2
  // makes a 595 x 842 canvas, so the scroll area scrolls in those units.
  setFixedSize(image_.isNull() ? QSize(0, 0) : image_.size() / image_.devicePixelRatio());
  update();
}

void PdfPageCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!image_.isNull()) p.drawImage(QPoint(0, 0), image_);
}

void PdfPageCanvas::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) view_->canvasClicked(e->position());
}

void PdfPageCanvas::contextMenuEvent(QContextMenuEvent* e) { view_->canvasContextMenu(e->pos(), e->globalPos()); }

void PdfPageCanvas::keyPressEvent(QKeyEvent* e) {
  // Escape ends a pending placement; RequestPosition gives the canvas the focus so that the key
  // reaches here.
  if (e->key() == Qt::Key_Escape)
    view_->cancelPlacing();
  else
    QWidget::keyPressEvent(e);
}

SealPdfView::SealPdfView(QWidget* parent) : QWidget(parent), pdf_(new QPdfDocument(this)) {
  setObjectName("SealPdfView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QToolBar(this);
  QAction* prev = toolbar_->addAction(style()->standardIcon(QStyle::SP_ArrowLeft), QStringLiteral("上一页"));
  pageLabel_ = new QLabel(this);
  pageLabel_->setObjectName("pageLabel");
  toolbar_->addWidget(pageLabel_);
  QAction* next = toolbar_->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("下一页"));
  toolbar_->addSeparator();
  QAction* zoomOut = toolbar_->addAction(QStringLiteral("缩小"));
  QAction* zoomIn = toolbar_->addAction(QStringLiteral("放大"));
  toolbar_->addSeparator();
  sealTools_ = new QToolBar(this);
  sealTools_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar_->addWidget(sealTools_);
  hintLabel_ = plainLabel(new QLabel(this));  // the control's words
  hintLabel_->setStyleSheet("color:#b00000");
  toolbar_->addWidget(hintLabel_);
  layout->addWidget(toolbar_);
  scroll_ = new QScrollArea(this);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  canvas_ = new PdfPageCanvas(this);
  scroll_->setWidget(canvas_);
  layout->addWidget(scroll_, 1);

  connect(prev, &QAction::triggered, this, [this] { guarded(this, [&] { GoToPage(page_ - 1); }); });
  connect(next, &QAction::triggered, this, [this] { guarded(this, [&] { GoToPage(page_ + 1); }); });
  connect(zoomIn, &QAction::triggered, this, [this] {
    guarded(this, [&] {
      // Each step multiplies or divides by 1.25 within 0.3 to 4.0: 1.0 becomes 1.25, then 1.5625,
      // and from 3.5 the next step stops at 4.0.
      zoom_ = std::min(4.0, zoom_ * 1.25);
      render();
    });
  });
  connect(zoomOut, &QAction::triggered, this, [this] {
    guarded(this, [&] {
      zoom_ = std::max(0.3, zoom_ / 1.25);
      render();
    });
  });
  render();
}

SealPdfView::~SealPdfView() = default;

int SealPdfView::pageCount() const { return pdf_->pageCount(); }

void SealPdfView::ShowDocument(const std::string& path, int page) {
  path_ = path;
  // QtPdf reads the file as it is now: a changed file is loaded afresh.
  pdf_->close();
  if (pdf_->load(QString::fromStdString(path)) != QPdfDocument::Error::None) {
    // Failure leaves page_ at 0, which makes render draw nothing, and documentShown is not
    // emitted.
    page_ = 0;
    render();
    ShowMessage("文档无法显示: " + path);
    return;
  }
  // Pages are 1-based here and clamped into range: page 9 of a five-page file shows page 5, and
  // page 0 shows page 1.
  page_ = std::clamp(page, 1, std::max(1, pdf_->pageCount()));
  render();
  Q_EMIT documentShown();
}

void SealPdfView::ClearDocument() {
  // A pending position request is answered with nullopt before the document goes.
  cancelPlacing();
  path_.clear();
  pdf_->close();
  page_ = 0;
  render();
}

void SealPdfView::GoToPage(int page) {
  if (path_.empty() || pdf_->pageCount() == 0) return;
  page_ = std::clamp(page, 1, pdf_->pageCount());
  render();
}

void SealPdfView::render() {
  if (path_.empty() || page_ < 1 || pdf_->pageCount() == 0) {
    canvas_->setImage(QImage());
    pageLabel_->setText(QStringLiteral(" 0 / 0 "));
    return;
  }
  std::optional<std::pair<double, double>> size;
  try {
    // The owner's page size wins; if it has none or throws, QtPdf's size of the 0-based page is
    // used.
    if (owner_) size = owner_->PageSize(path_, page_);
  } catch (const std::exception&) {
  }
  if (!size) {
    QSizeF s = pdf_->pagePointSize(page_ - 1);
    size = std::pair<double, double>(s.width(), s.height());
  }
  pageSize_ = *size;
  const qreal ratio = devicePixelRatioF();
  // A very large page (drawings, or a page box of the largest size a PDF allows) is shown
  // smaller rather than rendered into a picture of gigabytes.
  constexpr double kMaxPixels = 40e6;
  const double area = pageSize_.first * pageSize_.second * ratio * ratio;
  // The cap lowers zoom_ itself, so later zoom steps start from it: a 14400 x 14400 point page at
  // ratio 1 has 207.36 million pixels at zoom 1 and gets zoom_ of about 0.439.
  if (area > 0 && area * zoom_ * zoom_ > kMaxPixels) zoom_ = std::sqrt(kMaxPixels / area);
  QSize pixels(qRound(pageSize_.first * zoom_ * ratio), qRound(pageSize_.second * zoom_ * ratio));
  QPdfDocumentRenderOptions options;
  options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
  QImage image = pdf_->render(page_ - 1, pixels, options);
  image.setDevicePixelRatio(ratio);
  canvas_->setImage(image);
  pageLabel_->setText(QStringLiteral(" %1 / %2 ").arg(page_).arg(pdf_->pageCount()));
}

void SealPdfView::SetTools(const std::vector<softca::SealTool>& tools) {
  // Opening and closing documents switch tools on and off: the same actions change state.
  const QList<QAction*> current = sealTools_->actions();
  bool same = current.size() == static_cast<qsizetype>(tools.size());
  for (size_t i = 0; same && i < tools.size(); ++i)
    same = current[static_cast<qsizetype>(i)]->data().toString() == QString::fromStdString(tools[i].number) &&
           current[static_cast<qsizetype>(i)]->text() == QString::fromStdString(tools[i].caption);
  // When the numbers and captions match in the same order, only the enabled states are updated,
  // keeping the actions and their connections.
  if (same) {
    for (size_t i = 0; i < tools.size(); ++i) current[static_cast<qsizetype>(i)]->setEnabled(tools[i].enabled);
    return;
  }
  // QToolBar::clear() only takes actions off the bar; they are ours to delete (later: one of
  // them may be the action whose slot is running).
  for (QAction* a : current) {
    sealTools_->removeAction(a);
    a->deleteLater();
  }
  for (const softca::SealTool& t : tools) {
    QIcon icon;
    if (!t.pictureBase64.empty()) {
      // A picture that cannot be decoded as base64 leaves the action without an icon.
      if (auto png = common::base64Decode(t.pictureBase64)) {
        QPixmap pm;
        pm.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<uint>(png->size()), "PNG");
        icon = QIcon(pm);
      }
    } else {
      icon = style()->standardIcon(t.icon == 51 ? QStyle::SP_DialogApplyButton : QStyle::SP_FileDialogDetailedView);
    }
    QAction* a = sealTools_->addAction(icon, QString::fromStdString(t.caption));
    a->setObjectName(QString::fromStdString("tool" + t.number));
    a->setData(QString::fromStdString(t.number));
    a->setEnabled(t.enabled);
    // The number is copied so that the slot does not depend on the tools vector after this call.
    std::string number = t.number;
    connect(a, &QAction::triggered, this, [this, number] {
      guarded(this, [&] {
        if (owner_) owner_->ToolClicked(number);
      });
    });
  }
}

QAction* SealPdfView::toolAction(const QString& number) const {
  for (QAction* a : sealTools_->actions())
    if (a->data().toString() == number) return a;
  return nullptr;
}

bool SealPdfView::RequestPosition(const std::string& hint, std::function<void(std::optional<softca::PagePoint>)> done) {
  // Refused outside placing mode, while hidden or with no document; otherwise an earlier request
  // is first answered with nullopt.
  if (!interactive_ || !isVisible() || path_.empty()) return false;
  cancelPlacing();
  pending_ = std::move(done);
  hintLabel_->setText(QString::fromStdString(hint) + QStringLiteral("（Esc 取消）"));
  canvas_->setCursor(Qt::CrossCursor);
  canvas_->setFocus();
  return true;
}

void SealPdfView::cancelPlacing() {
  if (!pending_) return;
  // The callback is taken out before it runs, so one that starts a new request is not cleared
  // afterwards.
  auto done = std::move(pending_);
  pending_ = nullptr;
  hintLabel_->clear();
  canvas_->unsetCursor();
  guarded(this, [&] { done(std::nullopt); });
}

// Canvas pixels divided by the zoom give page points: at zoom 1.5625, a click at 312.5, 625 is
// 200, 400 on the current page.
softca::PagePoint SealPdfView::toPage(QPointF pixel) const { return {page_, pixel.x() / zoom_, pixel.y() / zoom_}; }

void SealPdfView::clickAt(const softca::PagePoint& at) { canvasClicked(QPointF(at.x * zoom_, at.y * zoom_)); }

void SealPdfView::canvasClicked(QPointF pixel) {
  if (!pending_ || page_ < 1) return;
  auto done = std::move(pending_);
  pending_ = nullptr;
  hintLabel_->clear();
  canvas_->unsetCursor();
  softca::PagePoint at = toPage(pixel);
  guarded(this, [&] { done(at); });
}

void SealPdfView::canvasContextMenu(QPointF pixel, QPoint global) {
  if (page_ < 1 || !owner_) return;
  // The point as it is now: the menu runs its own event loop, in which the page may change.
  const softca::PagePoint at = toPage(pixel);
  const std::string path = path_;
  QMenu menu(this);
  QAction* remove = menu.addAction(QStringLiteral("撤销此处的印章"));
  // The removal goes on only for the remove action on the same file and page; any other outcome,
  // closing the menu included, does nothing.
  if (menu.exec(global) != remove || path_ != path || page_ != at.page) return;
  guarded(this, [&] { owner_->RemoveSealAt(at); });
}

void SealPdfView::ShowMessage(const std::string& text) {
  // An installed sink takes the text instead of a box; the box goes through QtUi, so a test
  // redirect also catches it.
  if (sink_)
    sink_(text);
  else
    QtUi(this).messageBox(text, "电子签章", MessageIcon::Information);
}

}  // namespace quenby

namespace quenby {

bool SealPdfView::ShowPhoneCode(const std::string& picturePath, std::function<bool()> answered) {
  // Returns false when the view is hidden; otherwise it blocks until the window closes and returns
  // true whether or not answered fired.
  if (!isVisible()) return false;
  TFormcode form(QString::fromStdString(picturePath), this);
  phoneWindow_ = &form;
  QTimer poll;
  poll.setInterval(500);
  // Every half second, answered is asked; true accepts the window, and an exception is reported
  // while polling goes on.
  connect(&poll, &QTimer::timeout, &form, [&] {
    guarded(this, [&] {
      if (answered()) form.accept();
    });
  });
  poll.start();
  form.exec();
  phoneWindow_ = nullptr;
  return true;
}

}  // namespace quenby
