#pragma once
// What the software CA asks the user itself, as a certificate client does: the PIN, which of
// several certificates to use, whether to go on, and its own messages.
#include <optional>
#include <string>
#include <vector>

namespace quenby::softca {

class ISoftCaPrompt {
 public:
  virtual ~ISoftCaPrompt() = default;
  // nullopt: the user cancelled.
  virtual std::optional<std::string> AskPin(const std::string& holder) = 0;
  virtual std::optional<size_t> ChooseCertificate(const std::vector<std::string>& holders) = 0;
  // A question answered Yes (true) or No.
  virtual bool Confirm(const std::string& text) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace quenby::softca
