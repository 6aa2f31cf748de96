#pragma once
// Opening the client's request envelope:
//   {"version":"47.27","timestamp":"…","nonce":"…","sign":"…","bizData":"…"}
// bizData = upper-case hex of DES-ECB(key "{5*8!2@6") over the one-line Base64 of the request
// JSON's CP936 bytes; sign = lower-case MD5 hex of bizData.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace sim {

inline constexpr std::string_view kEnvelopeKey = "{5*8!2@6";
inline constexpr std::string_view kClientVersion = "47.27";

struct OpenedEnvelope {
  std::string timestamp;
  std::string nonce;
  std::string requestText;  // the request JSON as UTF-8, exactly as the client wrote it
  nlohmann::ordered_json request;
};

struct EnvelopeFault {
  std::string reason;
};

std::variant<OpenedEnvelope, EnvelopeFault> openEnvelope(std::string_view body);

// Builds an envelope the way the client must; the simulator's tests use it.
std::string sealEnvelope(std::string_view requestUtf8, std::string_view timestamp, std::string_view nonce);

}  // namespace sim
