#pragma once
// The project list: one row per tender package of the supplier, made from the list reply's
// "data" array, and the files every download leaves in the data folder ("PojectList.json"
// and the dated copies in "PojectListBak").
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"

namespace quenby {

inline constexpr int kProjectSubItemCount = 37;

// The row's sub-items, in their fixed order. Only the first five show as columns.
enum ProjectSubItem : int {
  siPackageNo = 0,
  siPurchaseProjectCode = 1,
  siPurchaserMode = 2,
  siCastTime = 3,
  siVersionShown = 4,  // updateVersion, + "(已变更)" when fileUpdated says so
  siPackageId = 5,
  siCA = 6,
  siEncryptType = 7,
  siEncryptInfo = 8,
  siUpdateVersion = 9,
  siSystemName = 10,
  siWaterMarking = 11,
  siQrCodeEnable = 12,
  siProjectType = 13,
  siMultiplePrice = 14,
  siCaVersionCheckEnable = 15,
  siCaMinVersion = 16,
  siCaVersionTipsType = 17,
  siCaVersionTipsTitle = 18,
  siCaFactoryCheckEnable = 19,
  siCaFactoryTipsType = 20,
  siCaFactoryTipsTitle = 21,
  siCaFactoryIndentCodes = 22,
  siRequestMethod = 23,
  siBidforId = 24,
  siPdfConfigStatus = 25,
  siOfferPdfName = 26,
  siPdfCountLimit = 27,
  siGuideDescription = 28,
  siEnvironmentVersion = 29,
  siSupplierName = 30,
  siSignTips = 31,
  siPriceCheckType = 32,
  siPurchaserModeCode = 33,
  siEncryptSuccessTip = 34,
  siCaKeyCheck = 35,
  siCxfStampEnable = 36,
};

// The list's columns: caption and width in pixels.
struct ProjectListColumn {
  std::string_view caption;
  int width;
};
inline constexpr std::array<ProjectListColumn, 6> kProjectListColumns = {{
    {"项目名称", 300},
    {"包号", 200},
    {"招标编号", 200},
    {"采购方式", 150},
    {"投标截止时间", 180},
    {"采购文件版本", 180},
}};

inline constexpr std::string_view kVersionChangedMark = "(已变更)";

struct ProjectRow {
  std::string caption;  // purchaseProjectName
  std::array<std::string, kProjectSubItemCount> subItems;

  const std::string& operator[](ProjectSubItem i) const { return subItems[static_cast<size_t>(i)]; }
  // The version column is drawn red.
  bool versionChanged() const;
};

// A row from one element of "data"; nullopt when it has no "purchaseProjectName". Every value
// is the member's text; an absent (or null) member gives the row's default.
std::optional<ProjectRow> projectRowOf(const common::Json& element);

// The rows of a project list, held once and compactly: a supplier may have a hundred thousand
// of them. Every distinct text of the list is stored once in one block (most values repeat
// from row to row), and a row is the numbers of its caption and sub-items' texts. A row is
// made whole only when asked for.
class ProjectList {
 public:
  size_t size() const { return cells_.size() / kCells; }
  bool empty() const { return cells_.empty(); }
  // Row i made whole (a copy: the list may be refilled while the copy is in use).
  ProjectRow row(size_t i) const;
  ProjectRow operator[](size_t i) const { return row(i); }
  std::string_view caption(size_t i) const { return text(i, 0); }
  std::string_view subItem(size_t i, ProjectSubItem s) const { return text(i, 1 + static_cast<size_t>(s)); }
  bool versionChanged(size_t i) const;

 private:
  friend class ProjectListBuilder;
  static constexpr size_t kCells = 1 + kProjectSubItemCount;
  std::string_view text(size_t row, size_t cell) const { return textOf(cells_[row * kCells + cell]); }
  std::string_view textOf(uint32_t n) const {
    return std::string_view(texts_).substr(starts_[n], starts_[n + 1] - starts_[n]);
  }

  std::string texts_;                // every distinct text, back to back
  std::vector<uint32_t> starts_{0};  // text n is texts_[starts_[n], starts_[n + 1])
  std::vector<uint32_t> cells_;      // per row: caption, then the sub-items, as text numbers
};

// Makes a list row by row; the index of the texts lives only as long as the builder.
class ProjectListBuilder {
 public:
  ProjectListBuilder() = default;
  ProjectListBuilder(const ProjectListBuilder&) = delete;
  ProjectListBuilder& operator=(const ProjectListBuilder&) = delete;
  void append(const ProjectRow& row);
  // Back to no rows.
  void clear();
  // The list, its storage cut to what it holds.
  ProjectList finish();

 private:
  uint32_t intern(std::string_view text);
  struct Hash {
    using is_transparent = void;
    const ProjectList* list;
    size_t operator()(std::string_view t) const { return std::hash<std::string_view>()(t); }
    size_t operator()(uint32_t n) const { return (*this)(list->textOf(n)); }
  };
  struct Equal {
    using is_transparent = void;
    const ProjectList* list;
    std::string_view view(std::string_view t) const { return t; }
    std::string_view view(uint32_t n) const { return list->textOf(n); }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return view(a) == view(b);
    }
  };
  ProjectList list_;
  std::unordered_set<uint32_t, Hash, Equal> index_{0, Hash{&list_}, Equal{&list_}};
};

// The rows of a list reply's "data" (an array, or the text of one), in order.
ProjectList projectRowsOf(const common::Json& reply);

// A list reply read from its text: the reply with "data" emptied, and the rows of "data". The
// elements are read one at a time, never as one tree of the whole list. Throws
// common::JsonError when the text is not JSON; a "data" that is not a list gives no rows.
struct ProjectListReply {
  common::Json reply;
  ProjectList rows;
};
ProjectListReply readProjectListReply(std::string_view text);

inline constexpr std::string_view kProjectListFileName = "PojectList.json";
inline constexpr std::string_view kProjectListBackupFolder = "PojectListBak";

// "<supplierId>_PojectList_<YYYYMMDDHHnnss>.json".
std::string projectListBackupName(std::string_view supplierId, const common::LocalTime& time);

// Writes the decoded reply bytes (system code page, as received) as "PojectList.json" in the
// data folder and as the dated copy in "PojectListBak" (created when missing). A supplier id
// that cannot be a file name skips the dated copy (logged). Throws std::runtime_error when a
// file cannot be written.
void saveProjectListFiles(const std::filesystem::path& dataFolder, std::string_view supplierId,
                          std::string_view replyBytes, const common::LocalTime& time,
                          const std::function<void(std::string_view)>& log);

}  // namespace quenby
