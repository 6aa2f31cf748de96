/*
 * Implements the open package's record. Every setter changes its fields under the one mutex, and
 * copying goes through copyFields, which takes all fields under the source's lock, so a worker's
 * copy never mixes two packages. Getters and workingFile read the fields without the lock, which
 * holds only while the main thread is the sole writer.
 */
#include "core/open_package.h"

#include <utility>

namespace quenby {

Workflow workflowOfRequestMethod(std::string_view requestMethod) {
  return requestMethod == "1" ? Workflow::Hosted : Workflow::Classic;
}

// Only the fields are copied; this object's mutex is a fresh one.
OpenPackage::OpenPackage(const OpenPackage& other) : f_(other.copyFields()) {}

OpenPackage& OpenPackage::operator=(const OpenPackage& other) {
  if (this == &other) return *this;
  // The copy is taken before this object's lock, so the two mutexes are never held together.
  Fields copy = other.copyFields();
  std::lock_guard lock(mutex_);
  f_ = std::move(copy);
  return *this;
}

OpenPackage::Fields OpenPackage::copyFields() const {
  std::lock_guard lock(mutex_);
  return f_;
}

// Reads without the lock, like the header's getters.
std::filesystem::path OpenPackage::workingFile(WorkingFile file) const {
  return f_.dataFolder / workingFileName(f_.packageKey, file);
}

void OpenPackage::setRequestMethod(std::string_view requestMethod) {
  std::lock_guard lock(mutex_);
  f_.workflow = workflowOfRequestMethod(requestMethod);
  // "1" gives Hosted, "0" gives Classic, and both count as declared; "2" or "" also give Classic
  // but leave it undeclared.
  f_.workflowDeclared = requestMethod == "0" || requestMethod == "1";
}

void OpenPackage::setWorkflow(Workflow workflow) {
  std::lock_guard lock(mutex_);
  f_.workflow = workflow;
  f_.workflowDeclared = true;
}

void OpenPackage::setIdentity(std::string packageId, std::string packageKey, std::filesystem::path dataFolder) {
  std::lock_guard lock(mutex_);
  f_.packageId = std::move(packageId);
  f_.packageKey = std::move(packageKey);
  f_.dataFolder = std::move(dataFolder);
}

void OpenPackage::setNames(std::string packageName, std::filesystem::path bidFolder, std::string packageNo) {
  std::lock_guard lock(mutex_);
  f_.packageName = std::move(packageName);
  f_.bidFolder = std::move(bidFolder);
  f_.packageNo = std::move(packageNo);
}

void OpenPackage::setBidFolder(std::filesystem::path bidFolder) {
  std::lock_guard lock(mutex_);
  f_.bidFolder = std::move(bidFolder);
}

void OpenPackage::setHostedStep(HostedStep step) {
  std::lock_guard lock(mutex_);
  f_.hostedStep = step;
}

void OpenPackage::setEncrypted(bool encrypted) {
  std::lock_guard lock(mutex_);
  f_.encrypted = encrypted;
}

void OpenPackage::setOfferTableName(std::string name) {
  std::lock_guard lock(mutex_);
  f_.offerTableName = std::move(name);
}

// The workflow, ids, names and folders stay as they are.
void OpenPackage::forgetProgress() {
  std::lock_guard lock(mutex_);
  f_.hostedStep = HostedStep::None;
  f_.encrypted = false;
  f_.offerTableName.clear();
}

}  // namespace quenby
