#pragma once
// The tender packages of the built-in scenario: one table that the tender list, the quotation
// pages and the QR code all read, so that every page of a package carries its own identity.
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct SimPackage {
  std::string packageId;
  std::string projectName;    // purchaseProjectName
  std::string packageNo;      // "3"
  std::string requestMethod;  // "1": hosted workflow
  std::string ca;             // gCA
  std::string encryptType;    // encrypt_type
  // guideDescription: the steps the platform tells the supplier, lines broken by the two
  // characters "\r" and "\n" as the platform writes them.
  std::string guide;

  std::string projectCode() const { return "FJZFCG-2024-" + packageNo; }
  std::string packageName() const { return "第" + packageNo + "包"; }
};

const std::vector<SimPackage>& packages();
// Synthetic classic packages listed after the built-in ones (--projects): "PKG-SYN-<n>",
// n from 1, each with its own name and guide. Set once before the server starts.
void setSyntheticPackageCount(int count);
int syntheticPackageCount();
SimPackage syntheticPackage(int n);
// Classic HRPT packages with project names near a folder entry's 255 bytes, listed after the
// built-in ones (--long-names): "PKG-LONG-84", whose folder name "<84 characters>(6)" fills the
// 255 bytes exactly, and "PKG-LONG-A" and "PKG-LONG-B", 89 characters each, the same first 84,
// one package number, so a folder name cut to fit is the same for both. Set before the start.
void setLongNamePackagesListed(bool listed);
const std::vector<SimPackage>& longNamePackages();  // empty unless listed
// The package of that id; one named after the id for a package of a scenario's own list.
SimPackage packageOf(std::string_view packageId);

}  // namespace sim
