/*
 * Turns the project row's flag texts into the enums the code branches on, and keeps one shared
 * default policy for when no package is open.
 */
#include "core/server_policy.h"

namespace quenby {

SealTools sealToolsOf(std::string_view qrCodeEnable) {
  if (qrCodeEnable == "1") return SealTools::PhoneAndKey;
  if (qrCodeEnable == "2") return SealTools::PhoneOnly;
  return SealTools::KeyOnly;
}

const ServerPolicy& noPackagePolicy() {
  static const ServerPolicy none;
  return none;
}

CaFactoryTips caFactoryTipsOf(std::string_view tipsType) {
  if (tipsType == "1") return CaFactoryTips::Warn;
  if (tipsType == "0") return CaFactoryTips::Refuse;
  return CaFactoryTips::None;
}

}  // namespace quenby
