#pragma once
// A browser without a page for the quotation bridge: it records what was asked of it and
// answers evaluations from a table of values (or not at all).
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "workspace/price/quotation_bridge.h"

namespace quotefake {

struct FakeBrowser : quenby::IQuotationBrowser {
  quenby::IQuotationPageEvents* events = nullptr;
  std::vector<std::string> scripts;      // run, in order
  std::vector<std::string> evaluations;  // evaluated scripts, in order
  std::vector<std::string> loads;
  std::string shown;
  // Reply by the expression's script (EvalScriptFor(expression)); missing: no answer.
  std::map<std::string, quenby::PageScriptReply> replies;
  std::chrono::milliseconds lastTimeout{0};
  int devTools = 0;

  void answer(const std::string& expression, std::string text, bool ok = true) {
    replies[quenby::EvalScriptFor(expression)] = {true, ok, std::move(text)};
  }
  void setEvents(quenby::IQuotationPageEvents* e) override { events = e; }
  void runScript(const std::string& script) override { scripts.push_back(script); }
  // Settling shows in the script list, so that its order among the scripts can be checked.
  bool settleInput(std::chrono::milliseconds) override {
    scripts.push_back("<settle input>");
    return true;
  }
  quenby::PageScriptReply evaluate(const std::string& script, std::chrono::milliseconds timeout) override {
    evaluations.push_back(script);
    lastTimeout = timeout;
    auto it = replies.find(script);
    return it == replies.end() ? quenby::PageScriptReply{} : it->second;
  }
  std::string address() const override { return shown; }
  void load(const std::string& url) override {
    loads.push_back(url);
    shown = url;
  }
  void openDevTools() override { ++devTools; }
  bool printToPdf(const std::filesystem::path&, std::chrono::milliseconds) override { return false; }
};

}  // namespace quotefake
