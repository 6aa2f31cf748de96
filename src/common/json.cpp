#include "common/json.h"

#include "common/text.h"

#include <algorithm>
#include <charconv>

namespace common {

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
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }

  bool consume(std::string_view word) {
    if (s_.substr(pos_, word.size()) == word) {
      pos_ += word.size();
      return true;
    }
    return false;
  }

  Json parseValue(int depth) {
    if (depth > kMaxDepth) fail("less nesting");
    if (pos_ >= s_.size()) fail("a value");
    char c = s_[pos_];
    switch (c) {
      case '{': return parseObject(depth);
      case '[': return parseArray(depth);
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
    fail("a value");
  }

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

  unsigned hex4() {
    if (pos_ + 4 > s_.size()) fail("four hexadecimal digits");
    unsigned v = 0;
    auto r = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, v, 16);
    if (r.ec != std::errc() || r.ptr != s_.data() + pos_ + 4) fail("four hexadecimal digits");
    pos_ += 4;
    return v;
  }

  std::string parseString() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail("a closing quote");
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Control characters inside strings are taken as they stand: the system's own writer
        // leaves line breaks unescaped, so its texts must read back.
        out += c;
        continue;
      }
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
        default:
          --pos_;
          fail("a valid escape");
      }
    }
  }

  Json parseArray(int depth) {
    ++pos_;
    Json arr = Json::array();
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return arr;
    }
    for (;;) {
      skipBlanks();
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

  Json parseObject(int depth) {
    ++pos_;
    Json obj = Json::object();
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return obj;
    }
    for (;;) {
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("a member name");
      std::string name = parseString();
      skipBlanks();
      if (pos_ >= s_.size() || s_[pos_] != ':') fail("':'");
      ++pos_;
      skipBlanks();
      obj.set(name, parseValue(depth + 1));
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

// ---------------------------------------------------------------- access

namespace {

// One step of a dotted path: a member name, optionally followed by [index] parts.
struct PathStep {
  std::string_view name;
  std::vector<size_t> indexes;
  bool valid = true;
};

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

// Ordinal order of names as UTF-16 code units, which is how the system sorts.
bool ordinalLess(const std::string& a, const std::string& b) {
  return utf8ToUtf16(a) < utf8ToUtf16(b);
}

}  // namespace

const Json* Json::member(std::string_view name) const {
  if (type_ != Type::Object) return nullptr;
  for (const auto& [k, v] : members_)
    if (k == name) return &v;
  return nullptr;
}

Json* Json::member(std::string_view name) {
  return const_cast<Json*>(static_cast<const Json*>(this)->member(name));
}

const Json* Json::find(std::string_view path) const {
  const Json* cur = this;
  for (const auto& step : splitPath(path)) {
    if (!step.valid) return nullptr;
    if (!step.name.empty() || step.indexes.empty()) {
      cur = cur->member(step.name);
      if (!cur) return nullptr;
    }
    for (size_t idx : step.indexes) {
      if (cur->type_ != Type::Array || idx >= cur->items_.size()) return nullptr;
      cur = &cur->items_[idx];
    }
  }
  return cur;
}

Json* Json::find(std::string_view path) { return const_cast<Json*>(static_cast<const Json*>(this)->find(path)); }

std::string Json::text(std::string_view path) const {
  const Json* v = find(path);
  return v ? v->asText() : std::string();
}

std::string Json::asText() const {
  switch (type_) {
    case Type::String:
    case Type::Number: return text_;
    case Type::Boolean: return bool_ ? "true" : "false";
    case Type::Null: return "null";
    default: return dump();
  }
}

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

std::string jsonEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '\0': out += "\\u0000"; break;
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

void Json::dumpTo(std::string& out) const {
  switch (type_) {
    case Type::Null: out += "null"; break;
    case Type::Boolean: out += bool_ ? "true" : "false"; break;
    case Type::Number: out += text_; break;
    case Type::String:
      out += '"';
      out += jsonEscape(text_);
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
      std::vector<const std::pair<std::string, Json>*> order;
      order.reserve(members_.size());
      for (const auto& m : members_) order.push_back(&m);
      std::stable_sort(order.begin(), order.end(),
                       [](const auto* a, const auto* b) { return ordinalLess(a->first, b->first); });
      out += '{';
      for (size_t i = 0; i < order.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += jsonEscape(order[i]->first);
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
