#pragma once
// The four report functions as C++ calls with their arguments in the exports' order; the
// C exports and their 8-bit twins forward to these. Each returns the result text (empty on
// success) and never throws.
#include <array>

#include "reports/report_text.h"

namespace folioset::reports {

// bid data file, output PDF, (not read), layout switch, bidder name, title, QR folder, date
// text, signature label
U16 BidSummaryReport(const std::array<U16, 9>& args);
// bid data file, output PDF, column-definition file, table type, bidder name, QR folder, date
// text, signature label, purchaser mode
U16 QuotationReport(const std::array<U16, 9>& args);
// bid data file, output PDF, table type, title, bidder name, (not read), date text, signature
// label
U16 HostedQuotationReport(const std::array<U16, 8>& args);
// deviation data file, output PDF, title, bidder name, (not read), date text, signature label
U16 DeviationReport(const std::array<U16, 7>& args);

}  // namespace folioset::reports
