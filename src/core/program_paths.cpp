/*
 * Builds the program's data folder and its "initdataset.xml". The constructor trims the program
 * folder. initDatasetXml assembles the XML from the fixed field table. createDataFolder makes
 * data/ and writes that XML, logging instead of throwing when the write fails.
 */
#include "core/program_paths.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/logger.h"
#include "platform/atomic_file.h"

namespace quenby {

namespace {

// One column of the dataset metadata: its attribute name, field type and width, written out as
// given.
struct DatasetField {
  const char* name;
  const char* type;
  int width;
};

// clang-format off
constexpr DatasetField kDatasetFields[] = {
    {"packageDetailId", "string.uni", 64}, {"packageSequ", "string.uni", 10},
    {"catalogueCode", "string.uni", 1024}, {"catalogueName", "string.uni", 1024},
    {"unitprice", "string.uni", 30},       {"num", "string.uni", 64},
    {"numunit", "string.uni", 64},         {"totalmoney", "string.uni", 30},
    {"productName", "string.uni", 512},    {"brand", "string.uni", 60},
    {"model", "string.uni", 1024},         {"source", "string.uni", 512},
    {"production", "string.uni", 512},     {"supplyDate", "string.uni", 100},
    {"saleService", "string.uni", 512},    {"producer", "string.uni", 128},
    {"price", "fixed", 19},                {"total", "fixed", 19},
    {"remark", "string.uni", 1024},
};
// clang-format on

}  // namespace

ProgramPaths::ProgramPaths(const std::filesystem::path& folder) {
  std::string app = folder.string();
  while (app.size() > 1 && app.back() == '/') app.pop_back();
  programFolder = app;
}

std::string initDatasetXml() {
  std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\r\n";
  for (const auto& f : kDatasetFields) {
    xml += "<FIELD attrname=\"";
    xml += f.name;
    xml += "\" fieldtype=\"";
    xml += f.type;
    xml += "\"";
    // Only "fixed" fields (price, total) get four decimals, e.g. price gives fieldtype="fixed"
    // DECIMALS="4" WIDTH="19".
    if (std::strcmp(f.type, "fixed") == 0) xml += " DECIMALS=\"4\"";
    xml += " WIDTH=\"" + std::to_string(f.width) + "\"/>\r\n";
  }
  xml += "</FIELDS></METADATA><ROWDATA></ROWDATA></DATAPACKET>\r\n";
  return xml;
}

void ProgramPaths::createDataFolder() const {
  // One level only, as the program always did: a missing program folder is not created.
  ::mkdir(dataFolder().c_str(), 0755);
  try {
    writeFileAtomically(clientXml(), initDatasetXml());
  } catch (const std::exception& e) {
    // Nothing reads this file; losing it must not stop the program.
    common::programLog(std::string("error:") + e.what());
  }
}

}  // namespace quenby
