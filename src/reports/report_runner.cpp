#include "reports/report_runner.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "pdf/pdf_document.h"
#include "reports/pdf_report_canvas.h"
#include "reports/report_input.h"
#include "reports/report_page.h"

namespace folioset::reports {

namespace {

const U16 kNotFound = u"文件没找到！";
const U16 kQrFailed = u"二维码加载失败！";

U16 ErrorText(std::string_view message) { return u"Error:" + ToU16(message); }

// True when the output path names the same file as `path` (by device and inode, so other
// spellings and links count too).
bool SameFile(const std::string& output, const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::equivalent(output, path, ec) && !ec;
}

void AbortQuietly(TPDFDocument& doc) {
  try {
    if (doc.Generating()) doc.AbortGeneration();
  } catch (...) {
    // Nothing more can be done; the document is freed next.
  }
}

}  // namespace

U16 RunReport(const std::vector<InputFile>& inputs, const std::optional<std::string>& output,
              bool setProtectionOff, const LayoutFn& layout,
              const std::vector<std::string>& alsoRead) {
  try {
    for (const InputFile& input : inputs) {
      if (!InputFileExists(input.path)) return input.shownPath + kNotFound;
    }
    // Written under a name with a stand-in where the caller's character was, the file would
    // not be where the caller looks for it.
    if (!output) return ErrorText("The output path holds characters no file name can hold");
    const std::string& outputPath = *output;
    // Writing the PDF over a file it is made from would destroy that file.
    for (const InputFile& input : inputs)
      if (SameFile(outputPath, input.path))
        return ErrorText("The output file is an input file: " + outputPath);
    for (const std::string& path : alsoRead)
      if (SameFile(outputPath, path))
        return ErrorText("The output file is an input file: " + outputPath);
    std::vector<std::string> texts;
    for (const InputFile& input : inputs) texts.push_back(ReadInputText(input.path));

    TPDFDocument doc;
    try {
      doc.SetFileName(outputPath);
      doc.SetCompression(TCompressionType::ctNone);
      doc.SetPageMode(TPageMode::pmUseOutlines);
      doc.SetPageLayout(TPageLayout::plSinglePage);
      if (setProtectionOff) doc.SetProtectionEnabled(false);
      doc.BeginGeneration();
      std::vector<common::Json> parsed;
      for (size_t i = 0; i < texts.size(); ++i)
        parsed.push_back(ParseJsonText(texts[i], inputs[i].path));
      PdfReportCanvas canvas(doc);
      layout(canvas, parsed);
    } catch (const QrPictureError&) {
      AbortQuietly(doc);
      return kQrFailed;
    } catch (const std::exception& e) {
      AbortQuietly(doc);
      return ErrorText(e.what());
    } catch (...) {
      AbortQuietly(doc);
      return ErrorText("Unknown failure");
    }
    // The writer abandons the document itself when finishing fails.
    doc.EndGeneration();
    return {};
  } catch (const std::exception& e) {
    return ErrorText(e.what());
  } catch (...) {
    return ErrorText("Unknown failure");
  }
}

}  // namespace folioset::reports
