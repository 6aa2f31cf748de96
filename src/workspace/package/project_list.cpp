/*
 * Turns list-reply elements into ProjectRow values and packs them into a ProjectList through
 * ProjectListBuilder, which stores each distinct text once and keeps each row's cells as text
 * numbers. projectRowsOf works on a parsed reply, while readProjectListReply streams the elements
 * as it reads the text. Both end with finish, which hands the list over and resets the builder.
 * saveProjectListFiles writes the raw reply bytes to the data folder, with a dated copy in a
 * folder beside them.
 */
#include "workspace/package/project_list.h"

#include <cstdint>
#include <stdexcept>

#include "platform/atomic_file.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace {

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
  // A null member counts as absent, so projectRowOf gives it the row's default rather than the
  // text of null.
  if (!m || m->isNull()) return std::nullopt;
  return m->asText();
}

}  // namespace

bool ProjectRow::versionChanged() const { return (*this)[siVersionShown].find("已变更") != std::string::npos; }

std::optional<ProjectRow> projectRowOf(const common::Json& element) {
  if (!element.isObject()) return std::nullopt;
  auto name = memberText(element, "purchaseProjectName");
  if (!name) return std::nullopt;
  ProjectRow row;
  row.caption = *name;
  for (int i = 0; i < kProjectSubItemCount; ++i)
    row.subItems[static_cast<size_t>(i)] = memberText(element, kSources[i].member).value_or(kSources[i].defaultText);
  auto updated = memberText(element, "fileUpdated");
  // Any fileUpdated text other than "0", an empty one included, marks the version. For example,
  // updateVersion "3" with fileUpdated "1" shows "3(已变更)", while an absent fileUpdated leaves "3".
  if (updated && *updated != "0") row.subItems[siVersionShown] += kVersionChangedMark;
  return row;
}

ProjectRow ProjectList::row(size_t i) const {
  ProjectRow r;
  r.caption = caption(i);
  // Cell 0 is the caption, so sub-item s sits at cell 1 + s.
  for (size_t s = 0; s < r.subItems.size(); ++s) r.subItems[s] = text(i, 1 + s);
  return r;
}

bool ProjectList::versionChanged(size_t i) const {
  return subItem(i, siVersionShown).find("已变更") != std::string_view::npos;
}

uint32_t ProjectListBuilder::intern(std::string_view text) {
  // index_ hashes a string_view the same way it hashes a stored number's text. So a text already
  // stored returns its old number, and the block does not grow.
  if (auto it = index_.find(text); it != index_.end()) return *it;
  std::string& texts = list_.texts_;
  // Offsets are uint32_t. The check keeps the end offset pushed below in range and throws before
  // anything changes.
  if (texts.size() + text.size() > UINT32_MAX - 1) throw std::length_error("the project list is too large");
  texts.append(text);
  // starts_ gets the new end offset before n is inserted, because index_ hashes n through textOf,
  // which reads starts_[n + 1]. Example: from empty, "a" gives texts "a", starts {0,1} and n 0;
  // then "bc" gives texts "abc", starts {0,1,3} and n 1, spanning [1,3).
  list_.starts_.push_back(static_cast<uint32_t>(texts.size()));
  const auto n = static_cast<uint32_t>(list_.starts_.size() - 2);
  index_.insert(n);
  return n;
}

void ProjectListBuilder::append(const ProjectRow& row) {
  list_.cells_.push_back(intern(row.caption));
  // Each row adds 1 + kProjectSubItemCount cells, the layout that ProjectList::size divides by.
  for (const std::string& s : row.subItems) list_.cells_.push_back(intern(s));
}

void ProjectListBuilder::clear() {
  index_.clear();
  list_ = ProjectList();
}

ProjectList ProjectListBuilder::finish() {
  // index_ is cleared first: its entries are numbers into list_, which is moved out and replaced
  // below.
  index_.clear();
  list_.texts_.shrink_to_fit();
  list_.starts_.shrink_to_fit();
  list_.cells_.shrink_to_fit();
  ProjectList done = std::move(list_);
  // list_ is reset after the move, so the builder can start a new list and the Hash and Equal of
  // index_ keep pointing at this member.
  list_ = ProjectList();
  return done;
}

namespace {

void appendRow(ProjectListBuilder& rows, const common::Json& element) {
  if (auto row = projectRowOf(element)) rows.append(*row);
}

}  // namespace

ProjectList projectRowsOf(const common::Json& reply) {
  ProjectListBuilder rows;
  const common::Json* data = reply.member("data");
  // A reply without "data" gives an empty list.
  if (!data) return rows.finish();
  if (data->isString()) {
    try {
      common::Json::parseStreaming(data->stringValue(), {}, [&](common::Json&& e) { appendRow(rows, e); });
    } catch (const common::JsonError&) {
      // A text that does not parse gives no rows at all, not the rows read before the error.
      return ProjectList();
    }
    return rows.finish();
  }
  if (data->isArray())
    for (const common::Json& e : data->items()) appendRow(rows, e);
  return rows.finish();
}

ProjectListReply readProjectListReply(std::string_view text) {
  ProjectListReply out;
  ProjectListBuilder rows;
  out.reply = common::Json::parseStreaming(
      text, "data", [&](common::Json&& e) { appendRow(rows, e); }, [&] { rows.clear(); });
  const common::Json* data = out.reply.isObject() ? out.reply.member("data") : nullptr;
  // "data" as the text of a list; any other kind gives no rows.
  if (data && data->isString()) return {std::move(out.reply), projectRowsOf(out.reply)};
  // Any kind of "data" other than an array or a string gives an empty list.
  out.rows = data && data->isArray() ? rows.finish() : ProjectList();
  return out;
}

std::string projectListBackupName(std::string_view supplierId, const common::LocalTime& time) {
  return std::string(supplierId) + "_PojectList_" + common::formatCompact(time) + ".json";
}

void saveProjectListFiles(const std::filesystem::path& dataFolder, std::string_view supplierId,
                          std::string_view replyBytes, const common::LocalTime& time,
                          const std::function<void(std::string_view)>& log) {
  // create_directory makes only the last level, and a folder that already exists is not an error.
  std::filesystem::create_directory(dataFolder);
  // The main file is written before the supplier id is checked, so an id that cannot name the
  // dated copy still leaves PojectList.json current.
  writeFileAtomically(dataFolder / std::string(kProjectListFileName), replyBytes);
  std::string name = projectListBackupName(supplierId, time);
  // The whole name is checked, so a supplier id with a slash, or one that makes the name longer
  // than kMaxFileNameBytes, skips the copy.
  if (!isSafeFileName(name)) {
    if (log) log("error:supplier id cannot name the project list copy: " + std::string(supplierId));
    return;
  }
  std::filesystem::path backup = dataFolder / std::string(kProjectListBackupFolder);
  std::filesystem::create_directory(backup);
  writeFileAtomically(backup / name, replyBytes);
}

}  // namespace quenby
