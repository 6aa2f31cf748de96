#pragma once
// What the price-table steps tell the user: one message box each, nothing else.
#include <string>

namespace quenby {

class IPriceUi {
 public:
  virtual ~IPriceUi() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // An error box with its own caption.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
};

}  // namespace quenby
