/*
 * Reads one endpoint's scenario file afresh on every call. It returns the defaults when no folder
 * is set or the file is missing. It sets problem when the file is not a JSON object, when a member
 * has the wrong type, or when the status falls outside 100..599.
 */
#include "scenario.h"

#include <fstream>
#include <sstream>

namespace sim {

ScenarioEntry Scenario::entry(std::string_view endpointName) const {
  ScenarioEntry e;
  if (folder_.empty()) return e;
  std::filesystem::path file = folder_ / (std::string(endpointName) + ".json");
  std::ifstream in(file, std::ios::binary);
  if (!in) return e;
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions turned off, invalid JSON gives a discarded value instead of throwing.
  auto j = nlohmann::ordered_json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    e.problem = "scenario file " + file.string() + " is not a JSON object";
    return e;
  }
  try {
    if (j.contains("status")) e.status = j["status"].get<int>();
    if (j.contains("delayMs")) e.delayMs = j["delayMs"].get<int>();
    if (j.contains("body")) e.body = j["body"].get<std::string>();
    if (j.contains("reply")) e.reply = j["reply"];
    if (j.contains("replyText")) e.replyText = j["replyText"].get<std::string>();
    if (j.contains("merge")) e.merge = j["merge"];
  } catch (const std::exception& ex) {
    e.problem = "scenario file " + file.string() + ": " + ex.what();
  }
  if (e.status < 100 || e.status > 599) e.problem = "scenario file " + file.string() + ": status out of range";
  return e;
}

}  // namespace sim
