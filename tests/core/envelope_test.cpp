/*
 * Checks how a request is wrapped for the server and how replies are unwrapped. bizData is the
 * request converted to CP936, Base64-encoded, DES-ECB encrypted and written as upper-case hex, and
 * sign is the MD5 of that hex text. timestamp and nonce come from a clock and a GUID, which
 * THttpInteract takes from injectable options. Replies are Base64 of CP936 JSON; anything that
 * does not decode to JSON raises ReplyFormatError.
 */
#include "core/envelope.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/base64.h"
#include "common/text.h"
#include "core/http_interact.h"
#include "support/testutil.h"

namespace {

using namespace std::chrono;
using quenby::buildEnvelope;
using quenby::envelopeTimestamp;

// Building the instant through sys_days keeps the tests independent of the machine's time zone.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string shell(const std::string& command, std::string_view input) {
  auto r = testutil::run(command, input);
  EXPECT_EQ(r.exitCode, 0) << command;
  return r.output;
}

// The envelope of a fixed request, built by the standard tools alone.
TEST(Envelope, EqualsWhatBase64OpensslAndMd5sumMakeOfIt) {
  // The expected text is produced by these tools, so the test is skipped rather than failed when
  // one is absent.
  for (const char* tool : {"openssl", "iconv", "base64", "md5sum", "od"})
    if (!testutil::haveTool(tool)) GTEST_SKIP() << tool << " missing";
  // Chinese text (CP936 on the wire) and longer than 57 bytes (Base64 line breaks).
  const std::string request = quenby::requestJson({{"packageId", "PKG-CLASSIC-01"},
                                                   {"supplierOrgId", "SUP0001"},
                                                   {"updateVersion", "福州市数据中心设备采购项目/第1包"}});
  // -w0 keeps the Base64 on one line, as the envelope's single-line bizData requires.
  const std::string b64 = shell("iconv -f UTF-8 -t CP936 | base64 -w0", request);
  // Key: the first 8 characters of the key text, "{5*8!2@6".
  const std::string biz = shell(
      "openssl enc -des-ecb -provider legacy -provider default -nosalt -K 7b352a3821324036 | od -An -v -tx1 | "
      "tr -d ' \\n' | tr a-f A-F",
      b64);
  // md5sum hashes the hex text itself, not the encrypted bytes; cut keeps the 32-digit digest.
  const std::string sign = shell("md5sum | cut -c1-32 | tr -d '\\n'", biz);
  // Each 8-byte DES block becomes 16 hex digits.
  ASSERT_EQ(biz.size() % 16, 0u);
  const std::string expected =
      "{\"version\":\"47.27\",\"timestamp\":\"20240520173000123\",\"nonce\":"
      "\"0A1B2C3D4E5F60718293A4B5C6D7E8F9\",\"sign\":\"" +
      sign + "\",\"bizData\":\"" + biz + "\"}";

  // 09:30:00.123 UTC is 17:30:00.123 at UTC+8, which gives the timestamp in the expected text.
  const auto when = utc(2024, 5, 20, 9, 30, 0, 123);
  const std::string guid = "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
  EXPECT_EQ(buildEnvelope(request, when, guid), expected);

  quenby::HttpInteractOptions o;
  // A fixed clock and GUID make the client's envelope reproducible, so it must equal
  // buildEnvelope's output byte for byte.
  o.clock = [&] { return when; };
  o.newGuid = [&] { return guid; };
  o.log = [](std::string_view) {};
  quenby::THttpInteract client(o, "http://127.0.0.1:9");
  EXPECT_EQ(client.buildRequest(request), expected);
}

TEST(Envelope, TimestampHourIsUtcPlusEightWithoutRollOver) {
  struct Case {
    system_clock::time_point t;
    const char* text;
  };
  // The hour is the UTC hour plus eight with no carry into the date: 16:00 UTC gives hour 24, and
  // 23:30 gives 31 on the same UTC date.
  const Case cases[] = {
      {utc(2024, 5, 20, 15, 59, 59, 999), "20240520235959999"},
      {utc(2024, 5, 20, 16, 0, 0, 0), "20240520240000000"},
      {utc(2024, 5, 20, 23, 30, 5, 7), "20240520313005007"},
      {utc(2023, 12, 31, 23, 59, 59, 999), "20231231315959999"},  // no year change either
      {utc(2024, 1, 2, 0, 0, 0, 0), "20240102080000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(envelopeTimestamp(c.t), c.text);
}

TEST(Envelope, NonceIsTheGuidWithoutBracesAndHyphensUpperCased) {
  EXPECT_EQ(quenby::envelopeNonce("{9f8e7d6c-5b4a-3928-1706-f5e4d3c2b1a0}"), "9F8E7D6C5B4A39281706F5E4D3C2B1A0");
  quenby::HttpInteractOptions o;
  o.log = [](std::string_view) {};
  // No clock or newGuid is given here, so the client falls back on its own sources, and two
  // envelopes in a row must carry different nonces.
  quenby::THttpInteract client(o);
  // Every envelope gets a fresh nonce.
  auto a = common::Json::parse(client.buildRequest("{}")).text("nonce");
  auto b = common::Json::parse(client.buildRequest("{}")).text("nonce");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Envelope, RequestJsonKeepsTheWrittenOrderAndEscapesOnlyWhatJsonRequires) {
  // Passing true puts a space after each comma between pairs; the keys keep the order given and
  // are not sorted.
  EXPECT_EQ(quenby::requestJson({{"siteUrl", "https://a.b/c"}, {"clientCode", "quenby"}}, true),
            "{\"siteUrl\":\"https://a.b/c\", \"clientCode\":\"quenby\"}");
  EXPECT_EQ(quenby::requestJson({{"z", "1"}, {"a", "2"}, {"m", "3"}}), "{\"z\":\"1\",\"a\":\"2\",\"m\":\"3\"}");
  // Quote, backslash and control characters are escaped; the slash and non-ASCII text pass through
  // unchanged.
  EXPECT_EQ(quenby::jsonStringLiteral("a\"b\\c/d\r\n\t\x01张"), "\"a\\\"b\\\\c/d\\r\\n\\t\\u0001张\"");
}

TEST(Envelope, BizDataIsOneLineForLongRequests) {
  std::string longValue(500, 'x');
  std::string biz = quenby::envelopeBizData(quenby::requestJson({{"v", longValue}}));
  // Only hex digits means no Base64 line break reached the encrypted text.
  EXPECT_EQ(biz.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  // 512 bytes of JSON -> 684 Base64 characters, padded to 688 -> 86 blocks.
  EXPECT_EQ(biz.size(), 688u * 2);
}

// Builds a reply as the server sends it: the UTF-8 text converted to CP936, then Base64-encoded.
std::string wire(std::string_view utf8) { return common::base64Encode(common::utf8ToAnsi(utf8)); }

TEST(Envelope, RepliesDecodeFromBase64OfCp936) {
  auto r = quenby::decodeServerReply(
      wire("{\"code\":\"200\",\"msg\":\"成功\",\"data\":{\"result\":\"true\",\"url\":\"a/b\"}}"));
  EXPECT_TRUE(r.hasCode());
  EXPECT_EQ(r.code(), "200");
  EXPECT_EQ(r.msg(), "成功");
  EXPECT_EQ(r.data().text("result"), "true");
  EXPECT_EQ(r.data().text("url"), "a/b");

  // "data" as the text of an object reads the same way.
  auto t = quenby::decodeServerReply(wire("{\"code\":\"200\",\"data\":\"{\\\"result\\\":\\\"success\\\"}\"}"));
  // dataText gives the string value as it stands, and data() parses it as JSON.
  EXPECT_EQ(t.dataText(), "{\"result\":\"success\"}");
  EXPECT_EQ(t.data().text("result"), "success");

  // Line breaks inside the Base64 text are tolerated.
  std::string broken = wire("{\"code\":\"240002\",\"msg\":\"token过期，请重新登入！\"}");
  broken.insert(8, "\r\n");
  auto e = quenby::decodeServerReply(broken);
  EXPECT_EQ(e.code(), "240002");
  EXPECT_FALSE(e.hasData());
}

TEST(Envelope, RepliesThatDoNotDecodeAreRefused) {
  // Empty input, text that is not Base64, Base64 of HTML and Base64 of truncated JSON all count as
  // undecodable.
  for (std::string bad : {std::string(), std::string("not base64 !!"), wire("<html>502</html>"), wire("{\"code\":")})
    EXPECT_THROW(quenby::decodeServerReply(bad), quenby::ReplyFormatError) << bad;
}

}  // namespace
