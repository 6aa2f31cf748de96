/*
 * Applies the settings of the project row the user opened. checkCaVersion decides whether the
 * installed CA version lets the project open, warns about it or refuses it. copyProjectSettings
 * copies the row into the window state and into DM, holding dmMutex for the DM part.
 */
#include "workspace/project_settings.h"

#include <exception>
#include <mutex>

#include "core/dm.h"
#include "workspace/workspace_routines.h"

namespace quenby {

CaVersionVerdict checkCaVersion(const ProjectRow& row, MainWindowState& w) {
  // Only the exact text "1" enables the check.
  if (row[siCaVersionCheckEnable] != "1") return CaVersionVerdict::Pass;
  w.caMinVersion = row[siCaMinVersion];
  w.caVersion_bd = DM.ca_Version;
  const std::string& tipsType = row[siCaVersionTipsType];
  // Any tips type other than "1" or "0" lets the project pass.
  if (tipsType != "1" && tipsType != "0") return CaVersionVerdict::Pass;
  bool recent = false;
  try {
    // A version that cannot be compared counts as not recent enough.
    recent = VersionAtLeast(w.caMinVersion, w.caVersion_bd);
  } catch (const std::exception&) {
    recent = false;
  }
  if (recent) return CaVersionVerdict::Pass;
  // Tips type "1" only warns, while "0" refuses.
  return tipsType == "1" ? CaVersionVerdict::Warn : CaVersionVerdict::Refuse;
}

void copyProjectSettings(const ProjectRow& row, MainWindowState& w) {
  w.gCA = row[siCA];
  w.updateVersion = row[siUpdateVersion];
  w.systemName = row[siSystemName];
  w.watermarking = row[siWaterMarking];
  w.qrCodeEnable = row[siQrCodeEnable];
  w.guideDescription = row[siGuideDescription];
  w.environmentVersion = row[siEnvironmentVersion];
  std::lock_guard lock(dmMutex());
  DM.caFactoryCheckEnable = row[siCaFactoryCheckEnable];
  DM.caFactoryTipsType = row[siCaFactoryTipsType];
  DM.caFactoryTipsTitle = row[siCaFactoryTipsTitle];
  DM.caFactoryIndentCodes = row[siCaFactoryIndentCodes];
  DM.gSupplierName = row[siSupplierName];
  DM.signTips = row[siSignTips];
  DM.priceCheckType = row[siPriceCheckType];
  DM.purchaserModeCode = row[siPurchaserModeCode];
  DM.encryptSuccessTip = row[siEncryptSuccessTip];
  DM.isCheckWhileList = row[siCaKeyCheck];
  DM.cxfStampEnable = row[siCxfStampEnable];
  // This copies the qrCodeEnable value set above, so it must stay after that assignment.
  DM.CodeEnable = w.qrCodeEnable;
}

}  // namespace quenby
