/*
 * Implements the Json value: a recursive-descent parser builds the tree directly in the fields it
 * reaches as a friend, path helpers walk the tree, and a writer serialises it back. A value is a
 * type tag plus separate fields for text, items and members, and only the field matching the tag
 * is meaningful. Parsing can divert the elements of one chosen array to a callback, leaving that
 * array empty in the tree. Object members stay in insertion order in memory and are put in ordinal
 * name order only when written, by a comparer that works on UTF-8 bytes and falls back to a UTF-16
 * conversion.
 */
#include "common/json.h"

#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace common {

// Keeps the number as the given text, so parse and dump reproduce it unchanged: "1.50" stays
// "1.50" rather than becoming 1.5.
Json Json::number(std::string text) {
  Json j;
  j.type_ = Type::Number;
  j.text_ = std::move(text);
  return j;
}

Json Json::array() {
  Json j;
  j.type_ = Type::Array;
  return j;
}

Json Json::object() {
  Json j;
  j.type_ = Type::Object;
  return j;
}

// ---------------------------------------------------------------- parser

class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}
  // The array whose elements go to `sink` instead of into the tree (see parseStreaming).
  JsonParser(std::string_view s, std::string_view member, const std::function<void(Json&&)>* sink,
             const std::function<void()>* restart)
      : s_(s), streamedMember_(member), sink_(sink), restart_(restart) {}

  // Reads one value with blanks allowed around it; any other trailing character, as in "1 2",
  // fails at the offset of the second value.
  Json parseDocument() {
    skipBlanks();
    Json v = parseValue(0);
    skipBlanks();
    if (pos_ != s_.size()) fail("end of text");
    return v;
  }

 private:
  static constexpr int kMaxDepth = 512;  // deep nesting is refused instead of exhausting the stack
  std::string_view s_;
  size_t pos_ = 0;
  // An empty streamedMember_ with a sink means the top-level array itself is streamed; sink_ is
  // null for plain parse, which turns streaming off.
  std::string_view streamedMember_;
  const std::function<void(Json&&)>* sink_ = nullptr;
  // These point at the caller's functions, which stay alive because both public entry points
  // finish parsing before they return.
  const std::function<void()>* restart_ = nullptr;

  // The message quotes up to 16 characters from the failing offset: for "[1,}" it reports offset
  // 3, expected a value, near '}'.
  [[noreturn]] void fail(const char* expected) const {
    std::string msg = "JSON parse error at offset " + std::to_string(pos_) + ": expected " + expected;
    if (pos_ < s_.size()) {
      msg += " near '";
      msg += s_.substr(pos_, 16);
      msg += "'";
    } else {
      msg += " but the text ended";
    }
    throw JsonError(msg);
  }

  void skipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }

  // Steps over the literal only on a full match; substr clips at the end, so a short remainder
  // simply compares unequal.
  bool consume(std::string_view word) {
    if (s_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  // Dispatches on the first character. `streamed` is honoured only for arrays; parseObject sets it
  // for the chosen member, and the array case here sets it for a top-level array when no member
  // name was given.
  Json parseValue(int depth, bool streamed = false) {
    if (depth > kMaxDepth) fail("less nesting");
    if (pos_ >= s_.size()) fail("a value");
    char c = s_[pos_];
    switch (c) {
      case '{': return parseObject(depth);
      case '[': return parseArray(depth, streamed || (depth == 0 && sink_ && streamedMember_.empty()));
      case '"': return Json(parseString());
      case 't':
        if (consume("true")) return Json(true);
        break;
      case 'f':
        if (consume("false")) return Json(false);
        break;
      case 'n':
        if (consume("null")) return Json();
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parseNumber();
    }
    // Reached for an unknown first character or a partial literal such as "tru", with pos_ still
    // at its start.
    fail("a value");
  }

  // Checks the form -digits[.digits][e|E[+|-]digits] and keeps the matched slice verbatim;
  // "-2.5E+3" is stored as that text, not converted.
  Json parseNumber() {
    size_t start = pos_;
    auto digits = [&] {
      size_t d = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ - d;
    };
    if (s_[pos_] == '-') ++pos_;
    if (digits() == 0) fail("a digit");
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) fail("a digit after the point");
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) fail("a digit in the exponent");
    }
    return Json::number(std::string(s_.substr(start, pos_ - start)));
  }

  // Reads exactly four hex digits; from_chars must consume all four, so "00g1" or a sign fails
  // rather than yielding a shorter value.
  unsigned hex4() {
    if (pos_ + 4 > s_.size()) fail("four hexadecimal digits");
    unsigned v = 0;
    auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
    if (r.ec != std::errc() || r.ptr != s_.data() + pos_ + 4) fail("four hexadecimal digits");
    pos_ += 4;
    return v;
  }

  // Called with pos_ on the opening quote; returns the decoded text and leaves pos_ just after the
  // closing quote.
  std::string parseString() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      // Plain runs are copied in one piece; only quotes and escapes stop the scan.
      const char* from = s_.data() + pos_;
      const size_t left = s_.size() - pos_;
      const void* quote = std::memchr(from, '"', left);
      // The run ends at the first quote, or at the end when there is none; a backslash earlier in
      // it shortens the run further.
      size_t run = quote ? static_cast<size_t>(static_cast<const char*>(quote) - from) : left;
      if (const void* escape = std::memchr(from, '\\', run))
        run = static_cast<size_t>(static_cast<const char*>(escape) - from);
      out.append(from, run);
      pos_ += run;
      // Neither a quote nor a backslash remains: the string is unterminated.
      if (pos_ >= s_.size()) fail("a closing quote");
      // Control characters inside strings are taken as they stand: the system's own writer
      // leaves line breaks unescaped, so its texts must read back.
      if (s_[pos_++] == '"') return out;
      if (pos_ >= s_.size()) fail("an escape character");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            size_t save = pos_;
            pos_ += 2;
            char32_t lo = hex4();
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;
              cp = 0xFFFD;
            }
          } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          appendUtf8(out, cp);
          break;
        }
        // Steps back so the reported offset is that of the bad escape letter.
        default: --pos_; fail("a valid escape");
      }
    }
  }

  // Called on '['. When streamed, each element goes to the sink as soon as it is parsed and the
  // returned array stays empty; elements are parsed without the flag, so nested arrays are kept
  // whole.
  Json parseArray(int depth, bool streamed = false) {
    ++pos_;
    Json arr = Json::array();
    // Runs before any element, also for a second occurrence of the member, so the consumer can
    // drop what an earlier value sent; an empty restart function is skipped.
    if (streamed && restart_ && *restart_) (*restart_)();
    skipBlanks();
    // Handles "[]" and "[ ]" here, because the loop below always expects a value first; "[1,]"
    // therefore fails at ']'.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return arr;
    }
    for (;;) {
      skipBlanks();
      if (streamed)
        (*sink_)(parseValue(depth + 1));
      else
        arr.items_.push_back(parseValue(depth + 1));
      skipBlanks();
      if (pos_ >= s_.size()) fail("',' or ']'");
      char c = s_[pos_++];
      if (c == ']') return arr;
      if (c != ',') {
        --pos_;
        fail("',' or ']'");
      }
    }
  }

  // A repeated member name replaces the earlier value in its place. Small objects look the
  // name up by walking their members; larger ones through an index, so that an object of many
  // members parses in linear time.
  static constexpr size_t kIndexFrom = 16;

  // Called on '{'. Each value is parsed before its name is looked up, and the streaming flag is
  // passed only for the named member of the top-level object.
  Json parseObject(int depth) {
    ++pos_;
    Json obj = Json::object();
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return obj;
    }
    Json::Members& members = obj.members_;
    // Stays empty until a name arrives while the object already holds kIndexFrom members; from
    // then on every new name is entered as it is added.
    std::unordered_map<std::string, size_t> index;
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("a member name");
      std::string name = parseString();
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ':') fail("':'");
      ++pos_;
      skipBlanks();
      Json value = parseValue(depth + 1, depth == 0 && sink_ && !streamedMember_.empty() && name == streamedMember_);
      size_t found = members.size();
      if (members.size() < kIndexFrom) {
        for (size_t i = 0; i < members.size(); ++i)
          if (members[i].first == name) {
            found = i;
            break;
          }
      } else {
        if (index.empty())
          for (size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        // A new name is entered with the position emplace_back is about to give it below; an
        // existing name yields its earlier position.
        auto [it, added] = index.emplace(name, members.size());
        if (!added) found = it->second;
      }
      // A repeat replaces the earlier value in its place: {"a":1,"b":2,"a":3} keeps the order a, b
      // with a = 3.
      if (found < members.size())
        members[found].second = std::move(value);
      else
        members.emplace_back(std::move(name), std::move(value));
      skipBlanks();
      if (pos_ >= s_.size()) fail("',' or '}'");
      char c = s_[pos_++];
      if (c == '}') return obj;
      if (c != ',') {
        --pos_;
        fail("',' or '}'");
      }
    }
  }
};

Json Json::parse(std::string_view text) { return JsonParser(text).parseDocument(); }

// The caller's functions are passed by address and used only during this call; an empty `restart`
// is allowed.
Json Json::parseStreaming(std::string_view text, std::string_view member, const std::function<void(Json&&)>& element,
                          const std::function<void()>& restart) {
  return JsonParser(text, member, &element, &restart).parseDocument();
}

// ---------------------------------------------------------------- access

namespace {

// One step of a dotted path: a member name, optionally followed by [index] parts.
struct PathStep {
  // Points into the caller's path text, so a step must not outlive it.
  std::string_view name;
  std::vector<size_t> indexes;
  // False when a '[' has no ']' or the brackets hold anything but decimal digits; both users then
  // refuse the whole path.
  bool valid = true;
};

// Splits at every dot, then each part at '[': "list[2].name" gives {list,[2]} and {name}. An empty
// path yields one step with an empty name, and "a." ends with such a step.
std::vector<PathStep> splitPath(std::string_view path) {
  std::vector<PathStep> steps;
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    PathStep step;
    size_t br = part.find('[');
    step.name = part.substr(0, br);
    while (br != std::string_view::npos) {
      size_t close = part.find(']', br);
      if (close == std::string_view::npos) {
        step.valid = false;
        break;
      }
      size_t idx = 0;
      auto r = std::from_chars(part.data() + br + 1, part.data() + close, idx);
      if (r.ec != std::errc() || r.ptr != part.data() + close) step.valid = false;
      step.indexes.push_back(idx);
      br = part.find('[', close);
    }
    steps.push_back(step);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return steps;
}

// Ordinal order of names as UTF-16 code units, which is how the system sorts. UTF-8 bytes
// sort by code point, which agrees with UTF-16 units except between U+E000..U+FFFF and the
// characters beyond U+FFFF (stored as surrogates, which sort lower): the bytes decide unless
// the first differing characters are one of each, or the text is no valid UTF-8 there.
bool ordinalLessSlow(const std::string& a, const std::string& b) { return utf8ToUtf16(a) < utf8ToUtf16(b); }

// Skips the shared prefix, decides from the first differing bytes where that agrees with UTF-16
// order, and converts both texts only otherwise.
bool ordinalLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == n) {
    // One is the start of the other: shorter first, unless it ends inside a character.
    const std::string& shorter = a.size() < b.size() ? a : b;
    // "ab" sorts before "abc"; when the shorter ends in a byte of 0x80 or more it may stop inside
    // a character, so the slow path decides.
    if (shorter.empty() || static_cast<unsigned char>(shorter.back()) < 0x80) return a.size() < b.size();
    return ordinalLessSlow(a, b);
  }
  auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
  // Two ASCII bytes compare as they are, like their UTF-16 units.
  if (x < 0x80 && y < 0x80) return x < y;
  // Back to the first byte of the character both texts differ in.
  size_t start = i;
  while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0) == 0x80) --start;
  // Both characters valid and below U+E000 (or both beyond U+FFFF): the bytes decide.
  auto rank = [](const std::string& t, size_t at) -> int {
    // Ranks the character at `at`: -1 for a malformed or overlong sequence, a surrogate or a value
    // beyond U+10FFFF; 0 for ASCII and below U+E000; 1 for U+E000..U+FFFF; 2 beyond. A lead byte
    // keeps 0x7F >> need bits, 0x0F for three bytes.
    auto c = static_cast<unsigned char>(t[at]);
    if (c < 0x80) return 0;
    size_t need = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!need || at + need > t.size()) return -1;
    char32_t v = c & (0x7F >> need);
    for (size_t k = 1; k < need; ++k) {
      auto d = static_cast<unsigned char>(t[at + k]);
      if ((d & 0xC0) != 0x80) return -1;
      v = (v << 6) | (d & 0x3F);
    }
    // The smallest value each length may encode: E0 80 80 decodes to 0, below the three-byte
    // minimum 0x800, and is refused.
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < minimum[need] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
    return v < 0xE000 ? 0 : v <= 0xFFFF ? 1 : 2;
  };
  // Both ranks come from the same start, because the texts agree up to i.
  const int rx = rank(a, start), ry = rank(b, start);
  // Bands 0 and 1, or 0 and 2, order alike in bytes and UTF-16; only 1 against 2 flips: for U+FF01
  // (EF BC 81) against U+1F600 (F0 9F 98 80) bytes put U+FF01 first, UTF-16 puts its surrogate
  // 0xD83D first.
  if (rx >= 0 && ry >= 0 && !(rx == 1 && ry == 2) && !(rx == 2 && ry == 1))
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return ordinalLessSlow(a, b);
}

}  // namespace

// Returns the first member with the exact name by linear search; null for any non-object, so
// chained lookups stop at scalars.
const Json* Json::member(std::string_view name) const {
  if (type_ != Type::Object) return nullptr;
  for (const auto& [k, v] : members_)
    if (k == name) return &v;
  return nullptr;
}

// The non-const overloads reuse the const code; the object is non-const here, so the pointer with
// const cast away may be written through.
Json* Json::member(std::string_view name) { return const_cast<Json*>(static_cast<const Json*>(this)->member(name)); }

// Each step first takes the named member (also for an empty name with no index, so "" looks up a
// member named ""), then applies its indexes in turn; "[0]" alone indexes the current value.
const Json* Json::find(std::string_view path) const {
  const Json* cur = this;
  for (const auto& step : splitPath(path)) {
    if (!step.valid) return nullptr;
    if (!step.name.empty() || step.indexes.empty()) {
      cur = cur->member(step.name);
      if (!cur) return nullptr;
    }
    for (size_t idx : step.indexes) {
      // An index on a non-array or past the end ends the walk with null rather than throwing.
      if (cur->type_ != Type::Array || idx >= cur->items_.size()) return nullptr;
      cur = &cur->items_[idx];
    }
  }
  return cur;
}

Json* Json::find(std::string_view path) { return const_cast<Json*>(static_cast<const Json*>(this)->find(path)); }

// A missing path and a present empty string both give an empty text; has() tells them apart.
std::string Json::text(std::string_view path) const {
  const Json* v = find(path);
  return v ? v->asText() : std::string();
}

// Arrays and objects fall to dump(), so their text has members in the writer's sorted order.
std::string Json::asText() const {
  switch (type_) {
    case Type::String:
    case Type::Number: return text_;
    case Type::Boolean: return bool_ ? "true" : "false";
    case Type::Null: return "null";
    default: return dump();
  }
}

// Only null is promoted; a replaced member keeps its place in the insertion order.
Json& Json::set(std::string_view name, Json value) {
  if (type_ == Type::Null) type_ = Type::Object;
  if (type_ != Type::Object) throw JsonError("set: not an object");
  if (Json* existing = member(name)) {
    *existing = std::move(value);
    return *existing;
  }
  members_.emplace_back(std::string(name), std::move(value));
  return members_.back().second;
}

// Walks all but the last step, replacing any missing or non-object member with an empty object: on
// {"a":1}, setPath("a.b", 2) gives {"a":{"b":2}}. Any index in the path throws, even a well-formed
// one.
Json& Json::setPath(std::string_view path, Json value) {
  Json* cur = this;
  auto steps = splitPath(path);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!steps[i].valid || !steps[i].indexes.empty()) throw JsonError("setPath: indexes are not supported");
    bool last = i + 1 == steps.size();
    Json* next = cur->member(steps[i].name);
    if (last) return cur->set(steps[i].name, std::move(value));
    if (!next || !next->isObject()) next = &cur->set(steps[i].name, Json::object());
    cur = next;
  }
  return *cur;
}

// Removes the first member with that name; on a non-object the member list is empty, so it returns
// false.
bool Json::erase(std::string_view name) {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.first == name; });
  if (it == members_.end()) return false;
  members_.erase(it);
  return true;
}

Json& Json::push(Json value) {
  if (type_ == Type::Null) type_ = Type::Array;
  if (type_ != Type::Array) throw JsonError("push: not an array");
  items_.push_back(std::move(value));
  return items_.back();
}

size_t Json::size() const {
  if (type_ == Type::Array) return items_.size();
  if (type_ == Type::Object) return members_.size();
  return 0;
}

// ---------------------------------------------------------------- writer

namespace {

// Copies the unchanged stretches between escaped characters in one append each: a/b becomes a\/b.
// Control characters other than NUL, line breaks included, go out raw.
void appendEscaped(std::string& out, std::string_view s) {
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* with;
    switch (s[i]) {
      case '\0': with = "\\u0000"; break;
      case '"': with = "\\\""; break;
      case '/': with = "\\/"; break;
      case '\\': with = "\\\\"; break;
      default: continue;
    }
    out.append(s.data() + start, i - start);
    out.append(with);
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

}  // namespace

// The extra 8 bytes leave room for a few escapes before the string has to grow.
std::string jsonEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  appendEscaped(out, s);
  return out;
}

// Writes with no blanks; numbers go out as their stored text, so a value made by number() must
// already be valid JSON.
void Json::dumpTo(std::string& out) const {
  switch (type_) {
    case Type::Null: out += "null"; break;
    case Type::Boolean: out += bool_ ? "true" : "false"; break;
    case Type::Number: out += text_; break;
    case Type::String:
      out += '"';
      appendEscaped(out, text_);
      out += '"';
      break;
    case Type::Array:
      out += '[';
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        items_[i].dumpTo(out);
      }
      out += ']';
      break;
    case Type::Object: {
      // Only pointers are sorted, so members_ keeps its insertion order; members already in order
      // skip the sort, and stable_sort keeps names that ordinalLess ranks equal in their stored
      // order.
      std::vector<const std::pair<std::string, Json>*> order;
      order.reserve(members_.size());
      for (const auto& m : members_) order.push_back(&m);
      auto less = [](const auto* a, const auto* b) { return ordinalLess(a->first, b->first); };
      if (!std::is_sorted(order.begin(), order.end(), less)) std::stable_sort(order.begin(), order.end(), less);
      out += '{';
      for (size_t i = 0; i < order.size(); ++i) {
        if (i) out += ',';
        out += '"';
        appendEscaped(out, order[i]->first);
        out += "\":";
        order[i]->second.dumpTo(out);
      }
      out += '}';
      break;
    }
  }
}

std::string Json::dump() const {
  std::string out;
  dumpTo(out);
  return out;
}

}  // namespace common
