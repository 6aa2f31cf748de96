/*
 * Builds the platform's request envelope and decodes its replies. buildEnvelope writes, by hand
 * and in a fixed order, a JSON object holding the timestamp, the DES/Base64 bizData, the nonce and
 * an MD5 sign of bizData. requestJson and jsonStringLiteral produce the request bodies that go
 * into bizData.
 */
#include "core/envelope.h"

#include <cstdio>
#include <ctime>

#include "common/ascii.h"
#include "common/base64.h"
#include "common/md5.h"
#include "common/text.h"
#include "core/des_string.h"

namespace quenby {

std::string envelopeTimestamp(std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(utc.time_since_epoch()).count();
  long long secs = ms / 1000, milli = ms % 1000;
  // Before the epoch the remainder is negative, so a second is borrowed to keep milli in 0..999;
  // for example, -1 ms becomes second -1, millisecond 999.
  if (milli < 0) {
    milli += 1000;
    --secs;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d%02d%02d%02d%02d%02d%03lld", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour + 8, tm.tm_min, tm.tm_sec, milli);
  return buf;
}

std::string envelopeNonce(std::string_view guid) {
  std::string out;
  for (char c : guid) {
    if (c == '-' || c == '{' || c == '}') continue;
    out += common::asciiUpper(c);
  }
  return out;
}

std::string removeCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR immediately followed by LF is dropped; the ++i skips the LF as well.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string envelopeBizData(std::string_view requestJson) {
  // Line breaks of the Base64 step must not reach the cipher.
  return DesEncryptStringHex(removeCrLf(common::base64Encode(common::utf8ToAnsi(requestJson))), kEnvelopeKeyText);
}

std::string buildEnvelope(std::string_view requestJson, std::chrono::system_clock::time_point utc,
                          std::string_view guid) {
  const std::string timestamp = envelopeTimestamp(utc);
  const std::string biz = envelopeBizData(requestJson);
  const std::string nonce = envelopeNonce(guid);
  // The sign is computed over the hexadecimal ciphertext text itself.
  const std::string sign = common::Md5DigestToHex(common::Md5OfAnsiString(biz));
  std::string out;
  out.reserve(biz.size() + 160);
  out += "{\"version\":\"";
  out += kClientVersion;
  out += "\",\"timestamp\":\"" + timestamp;
  out += "\",\"nonce\":\"" + nonce;
  out += "\",\"sign\":\"" + sign;
  out += "\",\"bizData\":\"" + biz + "\"}";
  return out;
}

std::string jsonStringLiteral(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string requestJson(std::initializer_list<std::pair<std::string_view, std::string_view>> members,
                        bool blankAfterFirstComma) {
  std::string out = "{";
  size_t i = 0;
  for (const auto& [name, value] : members) {
    // The optional blank goes only between the first and second members.
    if (i > 0) out += (i == 1 && blankAfterFirstComma) ? ", " : ",";
    out += jsonStringLiteral(name) + ":" + jsonStringLiteral(value);
    ++i;
  }
  return out + "}";
}

ServerReply decodeServerReply(std::string_view replyText) {
  // A reply that fails Base64 decoding is rejected before any JSON parsing. JSON errors are
  // rewrapped so callers catch a single error type.
  auto bytes = common::base64Decode(replyText);
  if (!bytes) throw ReplyFormatError("reply is not Base64");
  try {
    return ServerReply{common::Json::parse(common::ansiToUtf8(*bytes))};
  } catch (const common::JsonError& e) {
    throw ReplyFormatError(std::string("reply is not JSON: ") + e.what());
  }
}

}  // namespace quenby
