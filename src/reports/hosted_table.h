#pragma once
// The hosted workflow's price tables (getalltypefxbjbPdfsaas): the bid-opening summary or
// the itemised quotation, columns of equal width from "SupplierBidForBO.Title", one table per
// kind of row, rows split across pages, and for table type "01" a totals block.
#include "common/json.h"
#include "reports/report_canvas.h"

namespace folioset::reports {

struct HostedArgs {
  U16 tableType;
  U16 title;
  U16 bidderName;
  U16 dateText;
  U16 signatureLabel;
};

void LayoutHosted(ReportCanvas& canvas, const common::Json& bidData, const HostedArgs& args);

}  // namespace folioset::reports
