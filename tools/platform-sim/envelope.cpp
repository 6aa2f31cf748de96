/*
 * Checks and opens the client's request envelope, and builds one for tests. openEnvelope tests the
 * outer JSON's shape and members in order and returns the first broken rule as an EnvelopeFault.
 * It then undoes bizData's layers: hex, DES-ECB under the envelope key, Base64, CP936.
 * sealEnvelope applies the same layers in reverse and signs the result.
 */
#include "envelope.h"

#include "sim_crypto.h"

#include <algorithm>
#include <cctype>

namespace sim {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching the ctype predicate as negative
// values.
bool allOf(std::string_view s, int (*pred)(int)) {
  return std::all_of(s.begin(), s.end(), [pred](char c) { return pred(static_cast<unsigned char>(c)) != 0; });
}

bool isUpperHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

std::variant<OpenedEnvelope, EnvelopeFault> openEnvelope(std::string_view body) {
  nlohmann::ordered_json env = nlohmann::ordered_json::parse(body, nullptr, false);
  if (env.is_discarded() || !env.is_object()) return EnvelopeFault{"envelope is not a JSON object"};
  static const char* order[] = {"version", "timestamp", "nonce", "sign", "bizData"};
  // The size is checked before the loop, so order[i] never runs past the five names.
  if (env.size() != 5) return EnvelopeFault{"envelope must have exactly five members"};
  size_t i = 0;
  for (auto it = env.begin(); it != env.end(); ++it, ++i) {
    if (it.key() != order[i]) return EnvelopeFault{"envelope member " + std::to_string(i + 1) + " must be " + order[i]};
    if (!it.value().is_string()) return EnvelopeFault{std::string("envelope member ") + order[i] + " must be a string"};
  }
  // Re-serialising and comparing demands nlohmann's exact compact form, byte for byte: any blank,
  // line break or other escaping fails.
  if (env.dump() != body) return EnvelopeFault{"envelope is not written on one line without blanks"};

  const std::string version = env["version"];
  const std::string timestamp = env["timestamp"];
  const std::string nonce = env["nonce"];
  const std::string sign = env["sign"];
  const std::string bizData = env["bizData"];
  if (version != kClientVersion) return EnvelopeFault{"version must be 47.27"};
  if (timestamp.size() != 17 || !allOf(timestamp, ::isdigit)) return EnvelopeFault{"timestamp must be 17 digits"};
  if (nonce.size() != 32 || !isUpperHex(nonce)) return EnvelopeFault{"nonce must be 32 upper-case hex digits"};
  // The signature covers bizData's hex text, not the decrypted request.
  if (sign != md5Hex(bizData)) return EnvelopeFault{"sign does not match bizData"};
  // Sixteen hex digits make one 8-byte DES block.
  if (bizData.empty() || bizData.size() % 16 || !isUpperHex(bizData))
    return EnvelopeFault{"bizData must be upper-case hex of whole DES blocks"};

  auto cipher = hexDecode(bizData);
  auto base64 = cipher ? desEcbDecrypt(*cipher, kEnvelopeKey) : std::nullopt;
  if (!base64) return EnvelopeFault{"bizData does not decrypt under the envelope key"};
  auto ansi = base64Decode(*base64);
  if (!ansi) return EnvelopeFault{"decrypted bizData is not one line of Base64"};
  auto text = cp936ToUtf8(*ansi);
  if (!text) return EnvelopeFault{"request is not CP936 text"};
  auto request = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return EnvelopeFault{"request is not a JSON object"};
  return OpenedEnvelope{timestamp, nonce, std::move(*text), std::move(request)};
}

std::string sealEnvelope(std::string_view requestUtf8, std::string_view timestamp, std::string_view nonce) {
  // timestamp and nonce are not checked here. Text that cannot become CP936 is sealed as empty.
  std::string biz = hexEncodeUpper(desEcbEncrypt(base64Encode(utf8ToCp936(requestUtf8).value_or("")), kEnvelopeKey));
  nlohmann::ordered_json env;
  env["version"] = kClientVersion;
  env["timestamp"] = timestamp;
  env["nonce"] = nonce;
  env["sign"] = md5Hex(biz);
  env["bizData"] = biz;
  return env.dump();
}

}  // namespace sim
