#pragma once
// Reading the report inputs: JSON files in the system code page (CP936, no byte-order mark),
// members addressed by dotted paths, every value read as text so that amounts keep the
// decimals they were written with.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "reports/report_text.h"

namespace folioset::reports {

// True when the path names an existing regular file (not a folder, pipe or device).
bool InputFileExists(const std::string& path);

// The whole input file as UTF-8 text (CP936 converted; a file with the UTF-8 mark is taken as
// UTF-8); raises ReportError when it cannot be read.
std::string ReadInputText(const std::string& path);
// Reads and parses a whole input file; raises ReportError on an unreadable file or on text
// that is not JSON.
common::Json ReadJsonFile(const std::string& path);
// Parses JSON held in a text (UTF-8); `what` names it in the error message.
common::Json ParseJsonText(std::string_view textUtf8, std::string_view what);

// A value as text: a string as it stands, a number as written, true/false; null is empty.
std::string ValueText(const common::Json& value);

// Reads members of one JSON document by dotted path.
class JsonReader {
 public:
  explicit JsonReader(const common::Json& root) : root_(root) {}
  // A member that must be present; raises ReportError naming the path.
  U16 Text(std::string_view path) const;
  std::string Utf8(std::string_view path) const;
  std::optional<U16> Optional(std::string_view path) const;
  bool Has(std::string_view path) const { return root_.find(path) != nullptr; }
  // An array member that must be present.
  const common::Json& Array(std::string_view path) const;
  const common::Json& Root() const { return root_; }

 private:
  const common::Json& root_;
};

// True when "SupplierBidForBO.Package.priceMode" is present and "1" or "2": the bid gives a
// price by mode and rate instead of an amount.
bool PriceByModeAndRate(const JsonReader& bid);

// The largest column width accepted, in points (an A4 page is 595 wide).
inline constexpr int kMaxColumnWidth = 100000;

// One column of a quotation or deviation table.
struct ColumnDef {
  U16 title;
  std::string field;      // the row member shown in the column
  std::string widthText;  // "width" as written; converted where a layout reads it
  bool money = false;     // an amount column
  int Width() const;      // raises ReportError when not an integer
};

// The column list of one table: an array of column records. `fieldKey` is "value" for the
// quotation tables and "field" for the deviation table.
std::vector<ColumnDef> ReadColumns(const common::Json& list, std::string_view fieldKey);

// The member of a row that a column shows, as text; raises ReportError when it is missing.
U16 RowValue(const common::Json& row, const std::string& field);

}  // namespace folioset::reports
