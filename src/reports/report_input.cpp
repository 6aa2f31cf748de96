/*
 * Turns input files into parsed JSON and reads members from it as text. ReadInputText picks the
 * encoding, ParseJsonText wraps parse failures in a ReportError naming the file, and JsonReader,
 * ReadColumns and RowValue all read through ValueText, so every value comes back as text. A
 * missing required member or a wrong shape raises ReportError, which RunReport turns into the
 * export's result text.
 */
#include "reports/report_input.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text.h"

namespace folioset::reports {

using common::Json;

bool InputFileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // Errors land in ec instead of throwing, so a path that cannot be examined counts as missing.
  auto status = std::filesystem::status(path, ec);
  // Only a regular file: a pipe or a device would block the call or read without end.
  return !ec && std::filesystem::is_regular_file(status);
}

Json ParseJsonText(std::string_view textUtf8, std::string_view what) {
  try {
    return Json::parse(textUtf8);
  } catch (const common::JsonError& e) {
    throw ReportError(std::string(what) + " is not valid JSON: " + e.what());
  }
}

std::string ReadInputText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReportError("Cannot open file " + path);
  // Reads up to the end; bad() separates a read error from simply reaching the end.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ReportError("Cannot read file " + path);
  // A file saved as UTF-8 with its mark says so itself.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return common::ansiToUtf8(bytes);
}

Json ReadJsonFile(const std::string& path) { return ParseJsonText(ReadInputText(path), path); }

std::string ValueText(const Json& value) { return value.isNull() ? std::string() : value.asText(); }

U16 JsonReader::Text(std::string_view path) const { return ToU16(Utf8(path)); }

std::string JsonReader::Utf8(std::string_view path) const {
  const Json* value = root_.find(path);
  if (!value) throw ReportError("Member \"" + std::string(path) + "\" not found");
  return ValueText(*value);
}

// Unlike Text, a missing member gives none instead of raising, while a null member gives an empty
// text rather than none.
std::optional<U16> JsonReader::Optional(std::string_view path) const {
  const Json* value = root_.find(path);
  if (!value) return std::nullopt;
  return ToU16(ValueText(*value));
}

// The two messages tell a missing member from one of another type; a null member is refused as not
// an array.
const Json& JsonReader::Array(std::string_view path) const {
  const Json* value = root_.find(path);
  if (!value) throw ReportError("Member \"" + std::string(path) + "\" not found");
  if (!value->isArray()) throw ReportError("Member \"" + std::string(path) + "\" is not an array");
  return *value;
}

bool PriceByModeAndRate(const JsonReader& bid) {
  std::optional<U16> mode = bid.Optional("SupplierBidForBO.Package.priceMode");
  // Compared as text, so "01" or " 1" do not count.
  return mode && (*mode == u"1" || *mode == u"2");
}

int ColumnDef::Width() const {
  // Example: "120" gives 120, "200000" raises here, and an empty or non-numeric text raises from
  // ParseInteger.
  const int width = ParseInteger(widthText);
  // Column edges are summed from these; a width beyond any page would overflow them.
  if (width < -kMaxColumnWidth || width > kMaxColumnWidth)
    throw ReportError("Column width " + std::to_string(width) + " is out of range");
  return width;
}

std::vector<ColumnDef> ReadColumns(const Json& list, std::string_view fieldKey) {
  if (!list.isArray()) throw ReportError("A column list is not an array");
  std::vector<ColumnDef> columns;
  columns.reserve(list.size());
  for (const Json& record : list.items()) {
    if (!record.isObject()) throw ReportError("A column record is not an object");
    ColumnDef column;
    const Json* title = record.member("title");
    // Only the field member is required. The title defaults to empty, the width to empty text
    // (which Width() later refuses), and money to false.
    const Json* field = record.member(fieldKey);
    if (!field) throw ReportError("A column has no \"" + std::string(fieldKey) + "\"");
    if (title) column.title = ToU16(ValueText(*title));
    column.field = ValueText(*field);
    if (const Json* width = record.member("width")) column.widthText = ValueText(*width);
    // Only the text "true" marks money: a JSON true reads as "true" through ValueText, but "TRUE"
    // does not.
    if (const Json* money = record.member("money")) column.money = ValueText(*money) == "true";
    columns.push_back(std::move(column));
  }
  return columns;
}

U16 RowValue(const Json& row, const std::string& field) {
  // A row that is not an object is reported as missing the member.
  const Json* value = row.isObject() ? row.member(field) : nullptr;
  if (!value) throw ReportError("A row has no member \"" + field + "\"");
  return ToU16(ValueText(*value));
}

}  // namespace folioset::reports
