#include "core/dm.h"

#include <sys/stat.h>

#include <cstring>

#include "common/logger.h"
#include "core/program_folder.h"
#include "platform/atomic_file.h"

namespace quenby {

TDM DM;
std::string gServerVersion;
float gServerVersionNo = 0;
std::string gDecryptDir;

namespace {

// One level only, as the program always did: a missing parent is not created.
void makeFolder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

struct DatasetField {
  const char* name;
  const char* type;
  int width;
};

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

}  // namespace

std::string initDatasetXml() {
  std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\r\n";
  for (const auto& f : kDatasetFields) {
    xml += "<FIELD attrname=\"";
    xml += f.name;
    xml += "\" fieldtype=\"";
    xml += f.type;
    xml += "\"";
    if (std::strcmp(f.type, "fixed") == 0) xml += " DECIMALS=\"4\"";
    xml += " WIDTH=\"" + std::to_string(f.width) + "\"/>\r\n";
  }
  xml += "</FIELDS></METADATA><ROWDATA></ROWDATA></DATAPACKET>\r\n";
  return xml;
}

void TDM::DataModuleCreate(const std::filesystem::path& folder) {
  isHttps = false;
  gSupplierId.clear();
  std::string app = folder.string();
  while (app.size() > 1 && app.back() == '/') app.pop_back();
  gAppPath = app;
  makeFolder(gAppPath + "/data");
  gClientXML = gAppPath + "/data/initdataset.xml";
  try {
    writeFileAtomically(gClientXML, initDatasetXml());
  } catch (const std::exception& e) {
    // Nothing reads this file; losing it must not stop the program.
    common::programLog(std::string("error:") + e.what());
  }
}

void TDM::DataModuleCreate() { DataModuleCreate(programFolder()); }

std::mutex& dmMutex() {
  static std::mutex m;
  return m;
}

TDM DMSnapshot() {
  std::lock_guard lock(dmMutex());
  return DM;
}

void resetDM() {
  std::lock_guard lock(dmMutex());
  DM = TDM{};
  gServerVersion.clear();
  gServerVersionNo = 0;
  gDecryptDir.clear();
}

}  // namespace quenby
