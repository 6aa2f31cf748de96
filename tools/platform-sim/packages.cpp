#include "packages.h"

namespace sim {

const std::vector<SimPackage>& packages() {
  static const std::vector<SimPackage> list = {
      {"PKG-CLASSIC-01", "福州市数据中心设备采购项目", "1", "0", "HRPT", "1"},
      {"PKG-HOSTED-01", "福建省政务云运维服务采购项目", "2", "1", "FJCA_KT", "1"},
      // Classic packages of the other three authorities.
      {"PKG-CLASSIC-KT", "福州市教育装备采购项目", "3", "0", "FJCA_KT", "1"},
      // A "BJCA" package names the envelope's recipients: "B", the holder alone.
      {"PKG-CLASSIC-BJCA", "北京市档案数字化服务项目", "4", "0", "BJCA", "B"},
      {"PKG-CLASSIC-FJCA", "泉州市医疗设备采购项目", "5", "0", "FJCA", "1"},
  };
  return list;
}

SimPackage packageOf(std::string_view packageId) {
  for (const SimPackage& p : packages())
    if (p.packageId == packageId) return p;
  return {std::string(packageId), "采购项目（" + std::string(packageId) + "）", "1", "0", "HRPT", "1"};
}

}  // namespace sim
