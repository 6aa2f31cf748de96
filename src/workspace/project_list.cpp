/*
 * Turns a project-list reply into rows and stores the reply in the data folder. projectRowsOf
 * finds "data", parses it first when it arrives as text, and hands each array element to
 * projectRowOf. projectRowOf fills the fixed sub-item array from kSources and then appends the
 * change mark to the shown version. saveProjectListFiles writes the current list file before the
 * dated copy, so a supplier id that cannot name a file costs only the copy.
 */
#include "workspace/project_list.h"

#include "platform/atomic_file.h"
#include "workspace/package_identity.h"

namespace quenby {

namespace {

// One table entry. kSources is indexed by ProjectSubItem, so its order must match the enum's order
// exactly.
struct SubItemSource {
  const char* member;
  const char* defaultText;
};

// Sub-items in their order: the member of the list element and the default when it is absent.
// Sub-item 4 is made from updateVersion and fileUpdated (see projectRowOf).
constexpr SubItemSource kSources[kProjectSubItemCount] = {
    {"packageNo", ""},
    {"purchaseProjectCode", ""},
    {"purchaserMode", ""},
    {"castTime", ""},
    {"updateVersion", "0"},
    {"packageId", ""},
    {"gCA", ""},
    {"encrypt_type", ""},
    {"encrypt_info", ""},
    {"updateVersion", "0"},
    {"systemName", ""},
    {"waterMarking", ""},
    {"qrCodeEnable", "0"},
    {"projectType", ""},
    {"multiplePrice", ""},
    {"caVersionCheckEnable", ""},
    {"caMinVersion", ""},
    {"caVersionTipsType", ""},
    {"caVersionTipsTitle", ""},
    {"caFactoryCheckEnable", ""},
    {"caFactoryTipsType", ""},
    {"caFactoryTipsTitle", ""},
    {"caFactoryIndentCodes", ""},
    {"requestMethod", ""},
    {"bidforId", ""},
    {"pdfConfigStatus", ""},
    {"offerPdfName", ""},
    {"pdfCountLimit", "-1"},
    {"guideDescription", "流程提示！"},
    {"environmentVersion", ""},
    {"supplierName", ""},
    {"signTips", "投标人公章"},
    {"priceCheckType", "0"},
    {"purchaserModeCode", "0"},
    {"encryptSuccessTip", ""},
    {"caKeyCheck", "0"},
    {"cxfStampEnable", "1"},
};

// The member's text, or nullopt when it is absent or null.
std::optional<std::string> memberText(const common::Json& element, const char* name) {
  const common::Json* m = element.member(name);
  // A null member counts as absent, so the caller's default applies: a null updateVersion gives
  // "0".
  if (!m || m->isNull()) return std::nullopt;
  return m->asText();
}

}  // namespace

bool ProjectRow::versionChanged() const {
  // Searches anywhere in sub-item 4. projectRowOf appends the mark only when fileUpdated is
  // present and not "0".
  return (*this)[siVersionShown].find("已变更") != std::string::npos;
}

std::optional<ProjectRow> projectRowOf(const common::Json& element) {
  if (!element.isObject()) return std::nullopt;
  auto name = memberText(element, "purchaseProjectName");
  // Elements without a name yield no row, and projectRowsOf skips them.
  if (!name) return std::nullopt;
  ProjectRow row;
  row.caption = *name;
  // For {"purchaseProjectName":"A","packageNo":"2"}, sub-item 0 is "2", sub-items 4 and 9 are "0",
  // and sub-item 27 is "-1".
  for (int i = 0; i < kProjectSubItemCount; ++i)
    row.subItems[static_cast<size_t>(i)] = memberText(element, kSources[i].member).value_or(kSources[i].defaultText);
  auto updated = memberText(element, "fileUpdated");
  // With updateVersion "3" and fileUpdated "1", sub-item 4 becomes "3(已变更)" while sub-item 9 keeps
  // "3".
  if (updated && *updated != "0") row.subItems[siVersionShown] += kVersionChangedMark;
  return row;
}

std::vector<ProjectRow> projectRowsOf(const common::Json& reply) {
  std::vector<ProjectRow> rows;
  const common::Json* data = reply.member("data");
  if (!data) return rows;
  common::Json parsed;
  // "data" may hold the array as JSON text. Text that fails to parse gives an empty list instead
  // of an error.
  if (data->isString()) {
    try {
      parsed = common::Json::parse(data->stringValue());
    } catch (const common::JsonError&) {
      return rows;
    }
    // parsed lives until the function returns, so data stays valid through the loop below.
    data = &parsed;
  }
  // An object, number or other non-array "data" gives no rows.
  if (!data->isArray()) return rows;
  for (const common::Json& e : data->items())
    if (auto row = projectRowOf(e)) rows.push_back(std::move(*row));
  return rows;
}

std::string projectListBackupName(std::string_view supplierId, const common::LocalTime& time) {
  return std::string(supplierId) + "_PojectList_" + common::formatCompact(time) + ".json";
}

void saveProjectListFiles(const std::filesystem::path& dataFolder, std::string_view supplierId,
                          std::string_view replyBytes, const common::LocalTime& time,
                          const std::function<void(std::string_view)>& log) {
  // Only the last folder level is created, and an existing folder is not an error.
  std::filesystem::create_directory(dataFolder);
  writeFileAtomically(dataFolder / std::string(kProjectListFileName), replyBytes);
  std::string name = projectListBackupName(supplierId, time);
  // The main file is already written at this point, so only the dated copy is skipped.
  if (!isSafeFileName(name)) {
    if (log) log("error:supplier id cannot name the project list copy: " + std::string(supplierId));
    return;
  }
  std::filesystem::path backup = dataFolder / std::string(kProjectListBackupFolder);
  std::filesystem::create_directory(backup);
  writeFileAtomically(backup / name, replyBytes);
}

}  // namespace quenby
