/*
 * Each export's fixed argument array is mapped onto its layout's argument struct and passed to
 * RunReport, along with which slots are input files, the output path, whether protection is
 * switched off, and which QR picture path the output must not overwrite. Each lambda takes the
 * parsed inputs by index in the order of the input list, so json.at(1) in QuotationReport is the
 * column-definition file.
 */
#include "reports/report_exports.h"

#include <optional>
#include <string>

#include "reports/deviation_table.h"
#include "reports/hosted_table.h"
#include "reports/quotation_table.h"
#include "reports/report_runner.h"
#include "reports/summary_table.h"

namespace folioset::reports {

namespace {

// Keeps the caller's text for the not-found answer beside the UTF-8 path handed to the file
// system.
InputFile Input(const U16& path) { return {path, ToUtf8(path)}; }

// The output path as a file-system path; none when it holds a lone surrogate, which no file
// name can spell (the 8-bit exports turn bytes that are not CP936 into such surrogates).
std::optional<std::string> OutputPath(const U16& path) {
  // A high surrogate must be followed by a low one, and a low one met on its own fails. For
  // example, a path ending in 0xD800 gives none.
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit > 0xDBFF || i + 1 == path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF)
      return std::nullopt;
    ++i;  // a pair
  }
  return ToUtf8(path);
}

// Must match the path DrawQrPicture loads, so RunReport can refuse an output that would overwrite
// the picture.
std::string QrPicturePath(const U16& folder) { return ToUtf8(folder) + "/ewm.jpg"; }

}  // namespace

U16 BidSummaryReport(const std::array<U16, 9>& a) {
  SummaryArgs args{a[3], a[4], a[5], ToUtf8(a[6]), a[7], a[8]};
  return RunReport({Input(a[0])}, OutputPath(a[1]), false,
                   [&](ReportCanvas& canvas, const std::vector<common::Json>& json) {
                     LayoutSummary(canvas, json.at(0), args);
                   },
                   {QrPicturePath(a[6])});
}

U16 QuotationReport(const std::array<U16, 9>& a) {
  QuotationArgs args{a[3], a[4], ToUtf8(a[5]), a[6], a[7], a[8]};
  return RunReport({Input(a[0]), Input(a[2])}, OutputPath(a[1]), true,
                   [&](ReportCanvas& canvas, const std::vector<common::Json>& json) {
                     LayoutQuotation(canvas, json.at(0), json.at(1), args);
                   },
                   {QrPicturePath(a[5])});
}

U16 HostedQuotationReport(const std::array<U16, 8>& a) {
  HostedArgs args{a[2], a[3], a[4], a[6], a[7]};
  return RunReport({Input(a[0])}, OutputPath(a[1]), true,
                   [&](ReportCanvas& canvas, const std::vector<common::Json>& json) {
                     LayoutHosted(canvas, json.at(0), args);
                   });
}

U16 DeviationReport(const std::array<U16, 7>& a) {
  DeviationArgs args{a[2], a[3], a[5], a[6]};
  return RunReport({Input(a[0])}, OutputPath(a[1]), false,
                   [&](ReportCanvas& canvas, const std::vector<common::Json>& json) {
                     LayoutDeviation(canvas, json.at(0), args);
                   });
}

}  // namespace folioset::reports
