#pragma once
// The attachment upload window "上传附件": the review items that need an attachment beside an
// upload area that is enabled only while an item is selected. A thin view over
// UploadAttachController.
#include <QDialog>
#include <memory>

#include "gui/qt_ui.h"
#include "workspace/upload_attach_controller.h"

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
  explicit UploadAttachWindow(const OpenPackage& package, QWidget* parent = nullptr);
  ~UploadAttachWindow() override;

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
  std::unique_ptr<UploadAttachController> controller_;
  WorkspaceTreeView* tv = nullptr;
  QWidget* pnlMain = nullptr;
  QCommandLinkButton* btnUpload = nullptr;
  QTreeWidget* lv = nullptr;
};

}  // namespace quenby
