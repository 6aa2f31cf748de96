#include <gtest/gtest.h>

#include "common/json.h"
#include "support/testutil.h"

using common::Json;

namespace {

TEST(Json, WriterSortsMembersAndEscapesOnlyItsFourCharacters) {
  Json j = Json::object();
  j.set("nif", Json::array());
  j.set("OSver", "Debian/12");
  j.set("cpuid", "a\"b\\c");
  j.set("Zeta", Json::number("1234.50"));
  j.set("nul", std::string("x\0y", 3));
  j.set("text", "line\r\n\t中文");
  EXPECT_EQ(j.dump(),
            "{\"OSver\":\"Debian\\/12\",\"Zeta\":1234.50,\"cpuid\":\"a\\\"b\\\\c\",\"nif\":[],"
            "\"nul\":\"x\\u0000y\",\"text\":\"line\r\n\t中文\"}");
}

TEST(Json, ParseKeepsNumberTextAndRoundTrips) {
  const char* cases[] = {
      R"({"a":1234.50,"b":-0.0,"c":1e5,"d":[1,2.000,3E-2]})",
      R"({"deep":{"x":{"y":[true,false,null]}}})",
      R"([])",
      R"("just text")",
  };
  for (const char* text : cases) {
    EXPECT_EQ(Json::parse(text).dump(), text) << text;
  }
  EXPECT_EQ(Json::parse(R"({"price":1234.50})").text("price"), "1234.50");
}

TEST(Json, ParseAcceptsEscapesAndBlanks) {
  Json j = Json::parse(" { \"s\" : \"\\u4e2d\\u6587\\/\\n\\ud83d\\ude00\" , \"t\":\"\\\"\" } ");
  EXPECT_EQ(j.text("s"), "中文/\n😀");
  EXPECT_EQ(j.text("t"), "\"");
}

TEST(Json, DottedPathsAndAsText) {
  Json j = Json::parse(
      R"({"client":{"quenby":{"version":"47.27","size":300,"on":true,"off":null,"obj":{"b":1,"a":"x/y"}}},)"
      R"("list":[{"name":"first"},{"name":"second"}]})");
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"client.quenby.version", "47.27"},
      {"client.quenby.size", "300"},
      {"client.quenby.on", "true"},
      {"client.quenby.off", "null"},
      {"client.quenby.obj", R"({"a":"x\/y","b":1})"},
      {"list[1].name", "second"},
      {"list[2].name", ""},
      {"client.missing.version", ""},
      {"client.quenby.version.deeper", ""},
      {"list[x]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(j.text(c.path), c.expected) << c.path;
  EXPECT_TRUE(j.has("client.quenby"));
  EXPECT_FALSE(j.has("client.nothing"));
}

TEST(Json, SetPathBuildsNestedObjectsAndReplacesInPlace) {
  Json j = Json::object();
  j.setPath("a.b.c", "1");
  j.setPath("a.b.d", Json(2));
  j.setPath("a.b.c", "3");
  EXPECT_EQ(j.dump(), R"({"a":{"b":{"c":"3","d":2}}})");
  EXPECT_TRUE(j.find("a")->erase("b"));
  EXPECT_EQ(j.dump(), R"({"a":{}})");
}

TEST(Json, MalformedTextIsRejectedWithAMessage) {
  const char* bad[] = {"", "{", "{\"a\"}", "{\"a\":}", "[1,]", "[1 2]", "tru", "\"open",
                       "{\"a\":1}x", "01x", "-", "1.", "\"\\q\"", "\"\\u12\"", "{a:1}"};
  for (const char* text : bad) {
    try {
      Json::parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const common::JsonError& e) {
      EXPECT_NE(std::string(e.what()).find("expected"), std::string::npos) << e.what();
    }
  }
}

TEST(Json, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  EXPECT_THROW(Json::parse(deep), common::JsonError);
}

TEST(Json, WriterAgreesWithPythonSortedCompactDump) {
  Json j = Json::parse(R"({"b":[{"z":"1","a":"2/3"}],"a":"中文","B":"x"})");
  std::string py = testutil::run(
                       "/usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); "
                       "print(json.dumps(d, sort_keys=True, separators=(\",\",\":\"), ensure_ascii=False)"
                       ".replace(\"/\", \"\\\\/\"), end=\"\")'",
                       j.dump())
                       .output;
  EXPECT_EQ(j.dump(), py);
}

}  // namespace
