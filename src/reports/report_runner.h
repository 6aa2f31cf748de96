#pragma once
// The order every report export follows: test that the inputs exist, read them, start the
// document, lay it out inside one guard and end it; any failure becomes the export's result
// text and leaves no output file behind.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

struct InputFile {
  U16 shownPath;     // as the caller passed it, for the "not found" answer
  std::string path;  // file-system path
};

// Lays out the document from the parsed inputs (in the order given).
using LayoutFn = std::function<void(ReportCanvas&, const std::vector<common::Json>&)>;

// Empty on success; otherwise "<path>文件没找到！", "二维码加载失败！" or "Error:" and the
// failure's message. An output path that no file name can spell (none given), that names one
// of the inputs or one of the files the layout reads (`alsoRead`, the QR picture), or where
// something other than a regular file stands, is refused before anything is touched. Never
// throws.
U16 RunReport(const std::vector<InputFile>& inputs, const std::optional<std::string>& outputPath,
              bool setProtectionOff, const LayoutFn& layout,
              const std::vector<std::string>& alsoRead = {});

}  // namespace folioset::reports
