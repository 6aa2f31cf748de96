#pragma once
// The project list: one row per tender package of the supplier, made from the list reply's
// "data" array, and the files every download leaves in the data folder ("PojectList.json"
// and the dated copies in "PojectListBak").
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
// The rows of a list reply's "data" (an array, or the text of one), in order.
std::vector<ProjectRow> projectRowsOf(const common::Json& reply);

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
