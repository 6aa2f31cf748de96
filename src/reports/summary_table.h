#pragma once
// The bid summary table of a classic bid (gettbylbPdfbyfile): the one-row summary with the
// total price (or price mode and rate), or with layout switch "2" one row per price item.
#include <string>

#include "common/json.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

struct SummaryArgs {
  U16 layoutSwitch;
  U16 bidderName;
  U16 title;
  std::string qrFolder;
  U16 dateText;
  U16 signatureLabel;
};

void LayoutSummary(ReportCanvas& canvas, const common::Json& bidData, const SummaryArgs& args);

}  // namespace folioset::reports
