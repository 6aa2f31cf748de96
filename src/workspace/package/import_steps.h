#pragma once
// The points of an import into the bid folder between two of its writes (the classic
// "导入标书文件...", the hosted "导入PDF" and "附件上传"): a kill at any of them leaves the import
// complete or absent once the package opens again (the interrupted imports finished, the
// leftover cleanup).
#include <string>

namespace quenby {

enum class ImportStep {
  CopyMade,     // the copy is in its staging folder
  CopyStamped,  // the watermark is on it (authorities that stamp one)
  ListWritten,  // the package's list of its imports names it; the copy is not yet in place
};

// Told each step as the import reaches it, with the copy's stored name.
class IImportSteps {
 public:
  virtual ~IImportSteps() = default;
  virtual void reached(ImportStep step, const std::string& storedName) = 0;
};

// The program's observer: each step to the log, so an import a crash cut short can be followed
// there to the step it reached. `listed` says what names the copy at its last step.
class ImportStepLog : public IImportSteps {
 public:
  explicit ImportStepLog(std::string listed) : listed_(std::move(listed)) {}
  void reached(ImportStep step, const std::string& storedName) override;

 private:
  std::string listed_;
};

}  // namespace quenby
