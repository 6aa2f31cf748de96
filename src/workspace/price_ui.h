#pragma once
// What the price-table steps tell the user: one message box each, nothing else.
#include <string>

namespace quenby {

class IPriceUi {
 public:
  virtual ~IPriceUi() = default;
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace quenby
