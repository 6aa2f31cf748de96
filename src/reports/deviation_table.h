#pragma once
// The technical or service deviation table (getDeviationPdf): a head with the project and
// package, one header row, one row per deviation item split across pages where needed, and
// the signature block.
#include "common/json.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

struct DeviationArgs {
  U16 title;
  U16 bidderName;
  U16 dateText;
  U16 signatureLabel;
};

void LayoutDeviation(ReportCanvas& canvas, const common::Json& deviationData,
                     const DeviationArgs& args);

}  // namespace folioset::reports
