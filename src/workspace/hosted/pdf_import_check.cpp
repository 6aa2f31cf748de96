#include "workspace/hosted/pdf_import_check.h"

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/ascii.h"
#include "common/logger.h"
#include "core/utils.h"
#include "platform/pdf_numbers.h"
#include "platform/pdf_page_reach.h"
#include "workspace/package/workspace_routines.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Readers look for the end-of-file marker within the last 1024 bytes; a file cut short has
// lost it, even where the PDF layer rebuilds enough of the rest to open it.
constexpr std::streamoff kEndMarkerWindow = 1024;

bool endsWithEndMarker(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  const std::streamoff size = in.tellg();
  const std::streamoff from = size > kEndMarkerWindow ? size - kEndMarkerWindow : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  in.seekg(from);
  if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size())))
    throw std::runtime_error("cannot read " + file.string());
  return tail.find("%%EOF") != std::string::npos;
}

std::string reasonOf(PdfImportProblem problem) {
  switch (problem) {
    case PdfImportProblem::Damaged: return "文件已损坏";
    case PdfImportProblem::NoPage: return "没有页面";
    case PdfImportProblem::NeedsPassword: return "需要密码才能打开";
    default: return {};
  }
}

}  // namespace

std::string fileTooLargeMessage(int singleSizeMiB) {
  return "文件大小不得超过" + std::to_string(singleSizeMiB) + "兆！";
}

namespace {

struct ReadVerdict {
  PdfImportProblem problem = PdfImportProblem::None;
  int damagedPage = 0;  // the page that cannot be read whole, when one is to blame
};

ReadVerdict readVerdict(const fs::path& file) {
  std::error_code ec;
  // A pipe or a device would hold the reader; they are no document anyway.
  if (!fs::is_regular_file(file, ec)) throw std::runtime_error("not a regular file: " + file.string());
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  try {
    pdf.processFile(file.c_str());
  } catch (const QPDFExc& e) {
    common::programLog("info:PDF文件无法打开: " + file.string() + " " + e.what());
    return {e.getErrorCode() == qpdf_e_password ? PdfImportProblem::NeedsPassword : PdfImportProblem::Damaged};
  } catch (const std::exception& e) {
    common::programLog("info:PDF文件无法打开: " + file.string() + " " + e.what());
    return {PdfImportProblem::Damaged};
  }
  if (!endsWithEndMarker(file)) return {PdfImportProblem::Damaged};
  try {
    // Numbers no sound PDF gives its objects were chosen to break what reads or adds to it.
    for (const auto& entry : pdf.getXRefTable()) {
      const QPDFObjGen og = entry.first;
      if (og.getObj() > kMaxPdfObjectNumber || og.getGen() > kMaxPdfGeneration) {
        common::programLog("info:PDF文件对象编号无效: " + file.string() + " " + og.unparse(' '));
        return {PdfImportProblem::Damaged};
      }
    }
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) return {PdfImportProblem::NoPage};
    // A page with no size of its own or inherited cannot be shown at its size nor take a seal.
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!pages[i].getCropBox(false, false).isRectangle() && !pages[i].getMediaBox(false).isRectangle()) {
        common::programLog("info:PDF文件页面没有尺寸: " + file.string() + " 第" + std::to_string(i + 1) + "页");
        return {PdfImportProblem::Damaged};
      }
    }
    // A page that draws with an object the file does not hold, even read with recovery, can
    // neither take a seal nor be written anew without losing what readers show on it.
    if (std::optional<UnheldReference> unheld = firstUnheldReference(pdf)) {
      common::programLog("info:PDF文件页面引用的对象不存在: " + file.string() + " 第" + std::to_string(unheld->page) +
                         "页 " + unheld->object.unparse(' '));
      return {PdfImportProblem::Damaged, unheld->page};
    }
  } catch (const std::exception& e) {
    common::programLog("info:PDF文件页面无法读取: " + file.string() + " " + e.what());
    return {PdfImportProblem::Damaged};
  }
  return {};
}

ReadVerdict importVerdict(const fs::path& file, int singleSizeMiB) {
  if (!IsPdfFile(file)) return {PdfImportProblem::NotPdf};
  if (FileSizeOf(file) > static_cast<std::int64_t>(singleSizeMiB) * 1048576) return {PdfImportProblem::TooLarge};
  return readVerdict(file);
}

}  // namespace

PdfImportProblem pdfReadProblem(const fs::path& file) { return readVerdict(file).problem; }

PdfImportProblem checkPdfForImport(const fs::path& file, int singleSizeMiB) {
  return importVerdict(file, singleSizeMiB).problem;
}

std::string pdfImportRefusal(PdfImportProblem problem, const fs::path& file, int singleSizeMiB, int damagedPage) {
  switch (problem) {
    case PdfImportProblem::None: return {};
    case PdfImportProblem::NotPdf: return std::string(kNotPdfMessage);
    case PdfImportProblem::TooLarge: return fileTooLargeMessage(singleSizeMiB);
    default: {
      std::string reason = reasonOf(problem);
      if (problem == PdfImportProblem::Damaged && damagedPage > 0)
        reason += "，第" + std::to_string(damagedPage) + "页的内容无法完整读取";
      return "“" + file.filename().string() + "”不是有效的PDF文件（" + reason + "），无法导入！";
    }
  }
}

std::optional<std::string> refusePdfImport(const fs::path& file, int singleSizeMiB) {
  const ReadVerdict verdict = importVerdict(file, singleSizeMiB);
  if (verdict.problem == PdfImportProblem::None) return std::nullopt;
  return pdfImportRefusal(verdict.problem, file, singleSizeMiB, verdict.damagedPage);
}

bool isPdfAttachment(const fs::path& file) { return common::asciiLower(file.extension().string()) == ".pdf"; }

}  // namespace quenby
