#pragma once
// The quotation tables of a classic bid (getalltypefxbjbPdf): one table per kind of
// quotation row with columns from the column-definition file, rows split across pages, and
// for the project table type "01" a totals block.
#include <string>

#include "common/json.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

struct QuotationArgs {
  U16 tableType;
  U16 bidderName;
  std::string qrFolder;
  U16 dateText;
  U16 signatureLabel;
  U16 purchaserMode;
};

// Lays out the whole document on the canvas, page 1 current and empty.
void LayoutQuotation(ReportCanvas& canvas, const common::Json& bidData,
                     const common::Json& columnDefinitions, const QuotationArgs& args);

}  // namespace folioset::reports
