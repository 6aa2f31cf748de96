#pragma once
// The checksummed and encrypted request envelope of the platform's JSON interface, and the
// decoding of its replies.
//
// Envelope: {"version":"47.27","timestamp":"…","nonce":"…","sign":"…","bizData":"…"}
//   bizData = DesEncryptStringHex(one-line Base64 of the request JSON's CP936 bytes, key text)
//   sign    = lower-case MD5 hex of bizData
// Reply: Base64 of CP936 JSON text {"code","msg","data"}; "data" is an object or its text.
#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/version.h"

namespace quenby {

inline constexpr std::string_view kClientVersion = QUENBY_VERSION_SHORT;
// The program's key text; the string DES uses its first 8 characters.
inline constexpr std::string_view kEnvelopeKeyText = "{5*8!2@6&0#4^9)mqtrvu%8!2@6&znhxbwcpl}";

// 17 digits: year, month, day, hour, minute, second, millisecond of the UTC time, where the
// hour is the UTC hour + 8 without wrapping ("24" to "31" from 16:00 UTC) and the date stays
// the UTC date.
std::string envelopeTimestamp(std::chrono::system_clock::time_point utc);
// A GUID text without braces and hyphens, upper-cased: 32 hex digits.
std::string envelopeNonce(std::string_view guid);
// The text with every CR LF pair removed (lone CR or LF stay).
std::string removeCrLf(std::string_view text);
// The "bizData" of a request JSON (UTF-8 in).
std::string envelopeBizData(std::string_view requestJson);
std::string buildEnvelope(std::string_view requestJson, std::chrono::system_clock::time_point utc,
                          std::string_view guid);

// A request JSON in the member order given, no blanks (with `blankAfterFirstComma` one blank
// after the first comma, as the verification request is written), values as JSON strings.
std::string requestJson(std::initializer_list<std::pair<std::string_view, std::string_view>> members,
                        bool blankAfterFirstComma = false);
// A JSON string literal with the escaping JSON requires: quote, backslash and control
// characters; everything else as it stands.
std::string jsonStringLiteral(std::string_view value);

// A reply that did not decode: the text is why.
class ReplyFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerReply {
  common::Json json;  // the whole reply
  bool hasCode() const { return json.has("code"); }
  bool hasData() const { return json.has("data"); }
  std::string code() const { return json.text("code"); }
  std::string msg() const { return json.text("msg"); }
  // "data" read as text: a string as it stands, an object as its JSON text.
  std::string dataText() const { return json.text("data"); }
  // "data" parsed again from its text; throws common::JsonError when it is no JSON.
  common::Json data() const { return common::Json::parse(dataText()); }
};

// Base64 -> CP936 text -> JSON. Throws ReplyFormatError when any step fails.
ServerReply decodeServerReply(std::string_view replyText);

}  // namespace quenby
