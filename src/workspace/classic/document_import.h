#pragma once
// The classic workspace's imported-document list: importing a PDF into the bid folder under a
// generated name (with the project's count, size and duplicate limits and the authority's
// watermark), assigning an imported document to a review part, removing one from the list,
// and the list's file ".filelist".
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/classic/classic_context.h"
#include "workspace/classic/classic_file_list.h"
#include "workspace/classic/classic_navigation.h"
#include "workspace/hosted/hosted_upload_controller.h"  // the import messages both workflows show
#include "workspace/hosted/review_marking_controller.h"
#include "workspace/package/import_steps.h"

namespace quenby {

inline constexpr std::string_view kImportFilter = "PDF 格式投标文件 |*.pdf";
inline constexpr std::string_view kImportCountPrefix = "导入标书数量控制：本项目可导入标书数量为";
inline constexpr std::string_view kDuplicateMessage = "文件重复，请重新选择文件！";
inline constexpr std::string_view kCopyNotPdfMessage = "不是有效的PDF文件，请检查文件类型和CA客户端版本！";
inline constexpr std::string_view kImportEntryNotDeletable = "此项不允许删除！";
// A stored name in the list that is not a plain file name of the bid folder.
inline constexpr std::string_view kBadStoredNamePrefix = "文件列表中的文件名无效：";

class DocumentImport {
 public:
  // newName: a new stored name without extension; empty: a GUID without its braces. copier
  // makes the copy in the bid folder.
  DocumentImport(ClassicContext& ctx, ClassicNavigation& navigation, std::function<std::string()> newName = {},
                 IFileCopier& copier = systemFileCopier());

  // The rows restored when the project was opened (row 0 is the import entry).
  void setRows(std::vector<FileListRow> rows) { rows_ = std::move(rows); }
  const std::vector<FileListRow>& rows() const { return rows_; }

  // A click on the list: row 0 imports, another row assigns its document.
  void ListView1Click();
  // The list's "删除".
  void N3Click();

  void import();
  void assign(size_t row);

  // Told each step of an import; nullptr: nobody.
  void setStepObserver(IImportSteps* steps) { steps_ = steps; }

 private:
  void writeFileList();
  void showRows();
  void reached(ImportStep step, const std::string& storedName) {
    if (steps_) steps_->reached(step, storedName);
  }

  ClassicContext& ctx_;
  ClassicNavigation& navigation_;
  std::function<std::string()> newName_;
  IFileCopier& copier_;
  std::vector<FileListRow> rows_;
  IImportSteps* steps_ = nullptr;
};

}  // namespace quenby
