#pragma once
// The attachment upload window "上传附件": the review items that need an attachment beside an
// upload area that is enabled only while an item is selected. A thin view over
// UploadAttachController, which the opener builds over the window's dialogs and hands in
// (attach).
#include <QDialog>

#include "gui/qt_ui.h"
#include "workspace/classic/upload_attach_controller.h"

class QCommandLinkButton;
class QTreeWidget;
class QWidget;

namespace quenby {
class WorkspaceTreeView;
}

namespace quenby {

class UploadAttachWindow : public QDialog, public IUploadAttachView {
  Q_OBJECT
 public:
  explicit UploadAttachWindow(QWidget* parent = nullptr);
  ~UploadAttachWindow() override;

  // The controller behind the window, built over ui(); attach makes the window's widgets, the
  // tree view over the controller's tree. The window watches that tree until it is freed: it
  // goes before the controller.
  void attach(UploadAttachController& controller);
  // The window's dialogs, for the controller.
  QtUi& ui() { return ui_; }

  // Loads the tree; false (after its message) when the outline file cannot be read: the
  // window must then not be shown.
  bool prepare();
  // prepare(), then the modal run; Rejected at once when prepare() fails.
  int showModal();

  UploadAttachController& controller() { return *controller_; }
  WorkspaceTreeView* tree() const { return tv; }
  QWidget* uploadArea() const { return pnlMain; }
  QTreeWidget* attachmentList() const { return lv; }

  // IUploadAttachView
  void setUploadAreaEnabled(bool enabled) override;

 private:
  QtUi ui_;
  UploadAttachController* controller_ = nullptr;
  // Made by attach.
  WorkspaceTreeView* tv = nullptr;
  QWidget* pnlMain = nullptr;
  QCommandLinkButton* btnUpload = nullptr;
  QTreeWidget* lv = nullptr;
};

}  // namespace quenby
