#pragma once
// The one check every PDF import makes before anything is copied into the bid folder: the
// classic documents and deviation tables, the hosted upload files and PDF attachments. A file
// the seal and preview steps could not use later (no page, cut short or otherwise unreadable,
// locked by a password) is refused here, with the reason, instead of turning up as an
// "imported" item that fails later.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenby {

inline constexpr std::string_view kNotPdfMessage = "不是有效的PDF文件，无法导入！";
// "文件大小不得超过" + singleSize + "兆！"
std::string fileTooLargeMessage(int singleSizeMiB);

enum class PdfImportProblem {
  None,
  NotPdf,         // no "%PDF-1." header
  TooLarge,       // over the server's size for one file
  Damaged,        // the PDF layer cannot open it, or it is cut short
  NoPage,         // opens, but holds no page
  NeedsPassword,  // opens only with a password (an owner password alone locks nothing)
};

// The problems of a file that passed the header test: Damaged, NoPage, NeedsPassword or None.
// Damaged also when it numbers an object past what a sound PDF does (kMaxPdfObjectNumber,
// kMaxPdfGeneration), or when a page draws with an object the file does not hold (listed
// free, missing from the cross-reference, of another generation) even read with recovery. A
// file that reads only with the PDF layer's warnings is taken: adding to it later asks before
// it is written anew.
// Throws std::runtime_error when the file cannot be read at all.
PdfImportProblem pdfReadProblem(const std::filesystem::path& file);

// The header test, the size (at most singleSizeMiB MiB) and pdfReadProblem, in that order.
// Throws std::runtime_error when the file cannot be read at all.
PdfImportProblem checkPdfForImport(const std::filesystem::path& file, int singleSizeMiB);

// What the user is told: the system's own texts for a file that is no PDF
// ("不是有效的PDF文件，无法导入！") and for one that is too large ("文件大小不得超过" + n + "兆！");
// for the others the same refusal naming the file and the reason, as
// "“报价.pdf”不是有效的PDF文件（没有页面），无法导入！", naming the page that cannot be read whole
// when one is to blame ("（文件已损坏，第2页的内容无法完整读取）"). Empty for None.
std::string pdfImportRefusal(PdfImportProblem problem, const std::filesystem::path& file, int singleSizeMiB,
                             int damagedPage = 0);

// checkPdfForImport and its message: nullopt when the file may be imported.
std::optional<std::string> refusePdfImport(const std::filesystem::path& file, int singleSizeMiB);

// An attachment is held to the PDF rules when its extension says it is a PDF (any case).
bool isPdfAttachment(const std::filesystem::path& file);

}  // namespace quenby
