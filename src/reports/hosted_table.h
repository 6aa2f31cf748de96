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

// Shared with the deviation table: a column title in one to four lines by its length, each
// centred in a rectangle from the header's top to its own bottom; c is the table's characters
// a line. Leaves 7 pt selected.
void DrawBandedTitle(ReportCanvas& canvas, U16View title, int c, int left, int right, int top,
                     int bottom);
// Height of a row whose longest value has `longest` characters (3 is added by the caller).
int BandedRowHeight(int longest, int c);

}  // namespace folioset::reports
