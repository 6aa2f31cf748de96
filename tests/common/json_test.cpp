/*
 * Checks the JSON value type end to end: the writer's member order and escaping, parsing that
 * keeps number text and round-trips exactly, dotted-path reads and writes, rejection of bad or
 * too-deep input, handling of repeated names and very large objects, and agreement with Python's
 * json module on the written form. Python runs as a child process through testutil::run, and its
 * output is the expected text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/json.h"
#include "support/testutil.h"

using common::Json;

namespace {

// Names come out sorted, capitals before lower case, and only quote, backslash, slash and NUL are
// escaped; CR, LF and tab are written raw, and Json::number keeps "1234.50" with its trailing
// zero.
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
  // Numbers such as -0.0, 1e5, 2.000 and 3E-2 must come back in the same spelling, and a top-level
  // array or string is accepted as well as an object.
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
  // Numbers read back as their text, true, false and null as those words, and an object as its
  // sorted dump; a missing member, an index past the end, a path into a string and a non-numeric
  // index all give "".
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
  // The first call creates both "a" and "b" as objects; the third replaces "c" in place, so the
  // result holds "3" and not a second "c".
  j.setPath("a.b.c", "1");
  j.setPath("a.b.d", Json(2));
  j.setPath("a.b.c", "3");
  EXPECT_EQ(j.dump(), R"({"a":{"b":{"c":"3","d":2}}})");
  // erase reports true for a removed member, leaving "a" as an empty object.
  EXPECT_TRUE(j.find("a")->erase("b"));
  EXPECT_EQ(j.dump(), R"({"a":{}})");
}

TEST(Json, MalformedTextIsRejectedWithAMessage) {
  const char* bad[] = {"",           "{",   "{\"a\"}", "{\"a\":}", "[1,]",    "[1 2]",     "tru",  "\"open",
                       "{\"a\":1}x", "01x", "-",       "1.",       "\"\\q\"", "\"\\u12\"", "{a:1}"};
  for (const char* text : bad) {
    try {
      Json::parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const common::JsonError& e) {
      // A text that parses counts as a failure; each refusal must throw JsonError whose message
      // contains "expected".
      EXPECT_NE(std::string(e.what()).find("expected"), std::string::npos) << e.what();
    }
  }
}

TEST(Json, DeepNestingIsRefusedNotACrash) {
  // 100000 nested brackets must end in JsonError rather than exhausting the stack.
  std::string deep(100000, '[');
  EXPECT_THROW(Json::parse(deep), common::JsonError);
}

TEST(Json, WriterAgreesWithPythonSortedCompactDump) {
  Json j = Json::parse(R"({"b":[{"z":"1","a":"2/3"}],"a":"中文","B":"x"})");
  // sort_keys with compact separators and ensure_ascii off matches the writer, and '/' is turned
  // into "\/" because the writer escapes it.
  std::string py = testutil::run(
                       "/usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); "
                       "print(json.dumps(d, sort_keys=True, separators=(\",\",\":\"), ensure_ascii=False)"
                       ".replace(\"/\", \"\\\\/\"), end=\"\")'",
                       j.dump())
                       .output;
  EXPECT_EQ(j.dump(), py);
}

}  // namespace

namespace {

// Member names of n entries, "k0" .. "k<n-1>", each with its index as the value.
std::string ManyMembers(size_t n, const std::string& tail = {}) {
  // For example, n = 2 gives {"k0":0,"k1":1,"last":0}; a non-empty tail replaces the "last":0
  // member.
  std::string text = "{";
  for (size_t i = 0; i < n; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += tail.empty() ? std::string("\"last\":0") : tail;
  return text + "}";
}

// EXPECT_EXIT runs the body in a child process, so alarm(60) kills only that child; size 1000001
// is the million members plus "last", and members()[5] proves their order is kept.
TEST(Json, ObjectsOfManyMembersParseInLinearTime) {
  // A server reply of a few MB must not freeze the client: a million members parse in well
  // under a second; with a lookup per member they took hours. The alarm only guards the hang.
  EXPECT_EXIT(
      {
        alarm(60);
        Json j = Json::parse(ManyMembers(1000000));
        bool ok = j.size() == 1000001 && j.text("k999999") == "999999" && j.members()[5].first == "k5";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A repeated name keeps the place of its first appearance and takes the value of its last, so the
// size does not grow: 40 members plus a repeated "k3" stays at 40, with "k3" still at index 3.
TEST(Json, RepeatedNamesReplaceTheEarlierValueInItsPlace) {
  struct Case {
    const char* name;
    std::string text;
    size_t size;
    const char* path;
    const char* value;
    size_t place;
  } cases[] = {
      {"small object", R"({"a":1,"b":2,"a":3})", 2, "a", "3", 0},
      {"large object, early name", ManyMembers(40, R"("k3":"again")"), 40, "k3", "again", 3},
      {"large object, name repeated twice", ManyMembers(40, R"("k39":"x","k39":"y")"), 40, "k39", "y", 39},
      {"name first repeated after the index starts", ManyMembers(20, R"("late":1,"late":2)"), 21, "late", "2", 20},
  };
  for (const Case& c : cases) {
    Json j = Json::parse(c.text);
    EXPECT_EQ(j.size(), c.size) << c.name;
    EXPECT_EQ(j.text(c.path), c.value) << c.name;
    ASSERT_LT(c.place, j.members().size()) << c.name;
    EXPECT_EQ(j.members()[c.place].first, c.path) << c.name;
  }
}

TEST(Json, WriterSortsNamesByUtf16UnitsLikeTheSystem) {
  // Characters from U+E000 to U+FFFF sort after those beyond U+FFFF (surrogates), unlike
  // their UTF-8 bytes; invalid bytes sort as replacement characters.
  Json j = Json::object();
  const char* names[] = {
      "\xEF\xBC\x88"
      "a",
      "\xF0\x9F\x98\x80",
      "\xEE\x80\x80",
      "中",
      "\xE4\xB8",
      "ab",
      "a",
      "\xEF\xBF\xBE"
      "b",
      "\xED\x9F\xBF",
      "Z",
      "\xF0\xA0\x80\x80"
      "x"};
  for (const char* n : names) j.set(n, Json(1));
  std::string keys;
  for (const char* n : names) keys += std::string(n) + '\n';
  // Python as the judge: sort by UTF-16 code units, invalid bytes replaced.
  std::string expected = testutil::run(
                             "/usr/bin/python3 -c 'import sys; ks=sys.stdin.buffer.read().split(b\"\\n\")[:-1]; "
                             "ks.sort(key=lambda k: "
                             "k.decode(\"utf-8\",\"replace\").encode(\"utf-16-be\",\"surrogatepass\")); "
                             "sys.stdout.buffer.write(b\"\\n\".join(ks))'",
                             keys)
                             .output;
  std::string got;
  // Parsing the dump back lists the members in the order the writer sorted them.
  const Json back = Json::parse(j.dump());
  for (const auto& [name, value] : back.members()) got += (got.empty() ? "" : "\n") + name;
  EXPECT_EQ(got, expected);
}

}  // namespace
