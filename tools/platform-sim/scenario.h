#pragma once
// A scenario folder holds one optional file per endpoint, named after the endpoint: the last
// segment of its path ("rf_verification.json", "version.json"; the handshake GET is
// "qryProjectInfo.json"). Files are read at every
// request, so a test may change them while the simulator runs. Every member is optional:
//   "status"    HTTP status of the answer (default 200)
//   "delayMs"   wait this long before answering (a slow server)
//   "body"      send this text as the body, as it stands (e.g. something that is not Base64)
//   "reply"     the reply object, sent as Base64 of its CP936 text (replaces the default)
//   "replyText" the reply as JSON text of your own, sent as Base64 of its CP936 bytes
//   "merge"     members merged into the default reply's top level ("code", "msg", "data"...)
// Without a file, or without "body"/"reply"/"replyText", the built-in default answers.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct ScenarioEntry {
  int status = 200;
  int delayMs = 0;
  std::optional<std::string> body;
  std::optional<nlohmann::ordered_json> reply;
  std::optional<std::string> replyText;
  std::optional<nlohmann::ordered_json> merge;
  std::string problem;  // a scenario file that could not be read; answered with 500
};

class Scenario {
 public:
  explicit Scenario(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}
  ScenarioEntry entry(std::string_view endpointName) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace sim
