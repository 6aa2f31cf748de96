#pragma once
// The software CA's prompt without a display: PINs answered from a queue (none left: the user
// cancels), a fixed certificate choice, questions answered from a queue (none left: No),
// messages and questions collected.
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
  std::deque<bool> confirms;
  std::vector<std::string>* messages = nullptr;
  std::vector<std::string> questions;
  std::optional<std::string> AskPin(const std::string&) override {
    if (pins.empty()) return std::nullopt;
    auto p = pins.front();
    pins.pop_front();
    return p;
  }
  std::optional<size_t> ChooseCertificate(const std::vector<std::string>&) override { return choice; }
  bool Confirm(const std::string& text) override {
    questions.push_back(text);
    if (confirms.empty()) return false;
    bool yes = confirms.front();
    confirms.pop_front();
    return yes;
  }
  void ShowMessage(const std::string& text) override { messages->push_back(text); }
};

}  // namespace softca_fakes
