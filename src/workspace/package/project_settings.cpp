/*
 * Reads the chosen project row into the working state. checkCaVersion decides whether the local
 * certificate client is new enough, and when the row enables the check it stores both versions in
 * w first. copyProjectSettings spreads the row's fields over the window state, the session and the
 * server policy.
 */
#include "workspace/package/project_settings.h"

#include <exception>

#include "workspace/package/workspace_routines.h"

namespace quenby {

CaVersionVerdict checkCaVersion(const ProjectRow& row, const Session& session, MainWindowState& w) {
  // Only "1" enables the check; any other value passes and leaves w untouched.
  if (row[siCaVersionCheckEnable] != "1") return CaVersionVerdict::Pass;
  w.caMinVersion = row[siCaMinVersion];
  w.caVersion_bd = session.caClientVersion;
  const std::string& tipsType = row[siCaVersionTipsType];
  // Tips types other than "1" and "0" pass, though the versions are already stored.
  if (tipsType != "1" && tipsType != "0") return CaVersionVerdict::Pass;
  bool recent = false;
  try {
    // A throw from the comparison counts as too old, so the tips type then decides.
    recent = VersionAtLeast(w.caMinVersion, w.caVersion_bd);
  } catch (const std::exception&) {
    recent = false;
  }
  if (recent) return CaVersionVerdict::Pass;
  return tipsType == "1" ? CaVersionVerdict::Warn : CaVersionVerdict::Refuse;
}

void copyProjectSettings(const ProjectRow& row, MainWindowState& w, Session& session, ServerPolicy& policy) {
  w.gCA = row[siCA];
  w.updateVersion = row[siUpdateVersion];
  w.systemName = row[siSystemName];
  w.watermarking = row[siWaterMarking];
  w.qrCodeEnable = row[siQrCodeEnable];
  w.guideDescription = row[siGuideDescription];
  w.environmentVersion = row[siEnvironmentVersion];
  session.supplierName = row[siSupplierName];
  policy.checkCaFactory = row[siCaFactoryCheckEnable] == "1";
  policy.caFactoryTips = caFactoryTipsOf(row[siCaFactoryTipsType]);
  policy.caFactoryTipsTitle = row[siCaFactoryTipsTitle];
  policy.caFactoryIdentCodes = row[siCaFactoryIndentCodes];
  policy.signTips = row[siSignTips];
  policy.checkPriceConsistency = row[siPriceCheckType] == "1";
  policy.purchaserModeCode = row[siPurchaserModeCode];
  policy.encryptSuccessTip = row[siEncryptSuccessTip];
  policy.checkCertWhiteList = row[siCaKeyCheck] == "1";
  // Any value but "0", empty included, requires seals.
  policy.sealsRequired = row[siCxfStampEnable] != "0";
  // Reads w.qrCodeEnable, so it must come after that field is copied above.
  policy.sealTools = sealToolsOf(w.qrCodeEnable);
}

}  // namespace quenby
