#pragma once
// Printing a classic deviation page to its table PDF after the page server stored the page's
// data: the outline gains (or keeps) the deviation item's seal node, whose document is cleared,
// and the browser prints the shown page into the bid folder. Runs on the main thread.
#include <filesystem>
#include <string>
#include <string_view>

#include "workspace/package/main_window_state.h"

namespace quenby {

inline constexpr std::string_view kDeviationEncryptedMessage =
    "项目已加密或盖章环节，不允许保存，如需修改，请先撤销加密或进入相应环节！";
inline constexpr std::string_view kDeviationRegenerateMessage =
    "你已变更了偏离表，正在重新生成偏离表PDF，若本地正在打开PDF，请关闭后再点击确定。";
inline constexpr std::string_view kDeviationPrintFailedMessage = "偏离表PDF生成失败！";

// What the step needs of the main window.
class IDeviationPrintView {
 public:
  virtual ~IDeviationPrintView() = default;
  virtual bool projectEncrypted() = 0;  // imgEncrypt shown
  virtual void showMessage(const std::string& text) = 0;
  // Prints the browser's current page with default settings to the file (written to a
  // temporary name and renamed); false when printing failed.
  virtual bool printPageToPdf(const std::filesystem::path& file) = 0;
};

// "techDeviation.pdf" for "tdpdf", "bidDeviation.pdf" for "bdpdf", empty for anything else.
std::string DeviationPdfName(std::string_view kind);

// The whole step for kind "tdpdf" or "bdpdf" against w.tv's selected node; the outline is then
// saved (SaveOutlineTree). Nothing happens without a selected deviation item.
void PrintDeviationPdf(MainWindowState& w, IDeviationPrintView& view, std::string_view kind,
                       const std::filesystem::path& bidFolder);

}  // namespace quenby
