#pragma once
// The program's JSON layer: a parser that keeps number text verbatim, reads by dotted path and
// "as text", and a writer with the system's conventions: no blanks, object members in ascending
// ordinal order of their names, and only NUL, '"', '/' (as "\/") and '\' escaped.
// Texts are UTF-8 inside the program; convert at the file and wire boundaries (common/text.h).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Json {
 public:
  enum class Type { Null, Boolean, Number, String, Array, Object };
  using Members = std::vector<std::pair<std::string, Json>>;  // in insertion order

  Json() = default;  // null
  Json(std::nullptr_t) {}
  Json(bool b) : type_(Type::Boolean), bool_(b) {}
  Json(const char* s) : type_(Type::String), text_(s) {}
  Json(std::string s) : type_(Type::String), text_(std::move(s)) {}
  Json(std::string_view s) : type_(Type::String), text_(s) {}
  Json(int v) : Json(number(std::to_string(v))) {}
  Json(long v) : Json(number(std::to_string(v))) {}
  Json(long long v) : Json(number(std::to_string(v))) {}
  Json(unsigned v) : Json(number(std::to_string(v))) {}
  Json(unsigned long v) : Json(number(std::to_string(v))) {}
  Json(unsigned long long v) : Json(number(std::to_string(v))) {}

  static Json number(std::string text);  // the text is written as it stands
  static Json array();
  static Json object();

  // Throws JsonError with the position and what was expected.
  static Json parse(std::string_view text);
  // As parse, but the elements of one array are handed to `element` as each is read and not
  // kept, so that a long list never stands whole as a tree: the array of the top-level
  // object's member `member` (it stays in the result as an empty array), or with an empty
  // name the document itself when it is an array. Other values are parsed as by parse.
  // `restart` runs where the array begins: a member given twice counts with its last value,
  // as in parse.
  static Json parseStreaming(std::string_view text, std::string_view member, const std::function<void(Json&&)>& element,
                             const std::function<void()>& restart = {});

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isBool() const { return type_ == Type::Boolean; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isObject() const { return type_ == Type::Object; }

  bool boolValue() const { return bool_; }
  // String value, or number text; empty for other types.
  const std::string& stringValue() const { return text_; }

  // The value "as text": a string as it stands, a number as its text, true/false, "null",
  // arrays and objects as their serialised text.
  std::string asText() const;

  // Dotted path lookup: "client.quenby.version", "list[2].name". nullptr when any step is missing.
  const Json* find(std::string_view path) const;
  Json* find(std::string_view path);
  // The value at the path "as text"; empty when the path is missing.
  std::string text(std::string_view path) const;
  bool has(std::string_view path) const { return find(path) != nullptr; }

  // Objects: member by exact name (no path splitting).
  const Json* member(std::string_view name) const;
  Json* member(std::string_view name);
  // Sets or replaces a member (keeps its place when it exists); makes a null value an object.
  Json& set(std::string_view name, Json value);
  // Sets the value at a dotted path, creating objects on the way.
  Json& setPath(std::string_view path, Json value);
  bool erase(std::string_view name);
  const Members& members() const { return members_; }

  // Arrays; push makes a null value an array.
  Json& push(Json value);
  size_t size() const;  // elements or members; 0 for scalars
  const Json& operator[](size_t i) const { return items_.at(i); }
  Json& operator[](size_t i) { return items_.at(i); }
  const std::vector<Json>& items() const { return items_; }
  std::vector<Json>& items() { return items_; }

  // The system's writer (see the header comment).
  std::string dump() const;

 private:
  Type type_ = Type::Null;
  bool bool_ = false;
  std::string text_;  // string value or number text
  std::vector<Json> items_;
  Members members_;

  void dumpTo(std::string& out) const;
  friend class JsonParser;
};

// Escapes a text as the writer does, without quotes.
std::string jsonEscape(std::string_view s);

}  // namespace common
