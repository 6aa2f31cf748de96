#include "core/delimited_text.h"

namespace quenby {

namespace {
bool isBlank(char c) { return c >= 1 && c <= ' '; }
}  // namespace

std::vector<std::string> splitDelimitedText(std::string_view text, char delimiter, char quote) {
  std::vector<std::string> items;
  size_t p = 0;
  const size_t n = text.size();
  // A NUL ends the text, as it ends a C string.
  auto at = [&](size_t i) -> char { return i < n ? text[i] : '\0'; };
  while (isBlank(at(p))) ++p;
  while (at(p) != '\0') {
    std::string item;
    if (at(p) == quote) {
      ++p;
      while (at(p) != '\0') {
        if (at(p) == quote) {
          if (at(p + 1) == quote) {
            item += quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += at(p++);
      }
    } else {
      size_t start = p;
      // Bytes of multi-byte characters are above the blank and belong to the item.
      while (at(p) != '\0' && !isBlank(at(p)) && at(p) != delimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    while (isBlank(at(p))) ++p;
    if (at(p) == delimiter) {
      if (at(p + 1) == '\0') items.emplace_back();
      do {
        ++p;
      } while (isBlank(at(p)));
    }
  }
  return items;
}

}  // namespace quenby
