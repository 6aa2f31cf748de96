#pragma once
// A signing frame that only shows documents: it remembers the hint it is given and does
// nothing with positions, seal tools or key information. Tests override what they watch.
#include <string>

#include "signing/signing_frame.h"

namespace quenby {

class DocumentFrame : public SigningFrame {
 public:
  std::string hint() const override { return hint_; }
  void setHint(const std::string& path) override { hint_ = path; }
  void setPriceFile(const std::string&) override {}
  bool startXY(std::string&, int&) override { return false; }
  void goTo(const std::string&) override {}
  void enableSealTools(bool) override {}
  KeyInfoMachine SaveKeyInfoFile(const std::string&, const std::string&, const std::string&, bool, const std::string&,
                                 const std::string&) override {
    return {};
  }

 private:
  std::string hint_;
};

}  // namespace quenby
