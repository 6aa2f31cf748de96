#pragma once
// The software CA's prompt without a display: PINs answered from a queue (none left: the user
// cancels), a fixed certificate choice, messages collected.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "controls/softca_prompt.h"

namespace softca_fakes {

struct ScriptedPrompt : quenby::softca::ISoftCaPrompt {
  std::deque<std::optional<std::string>> pins;
  std::optional<size_t> choice = 0;
  std::vector<std::string>* messages = nullptr;
  std::optional<std::string> AskPin(const std::string&) override {
    if (pins.empty()) return std::nullopt;
    auto p = pins.front();
    pins.pop_front();
    return p;
  }
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>&) override { return choice; }
  void ShowMessage(const std::string& text) override { messages->push_back(text); }
};

}  // namespace softca_fakes
