/*
 * Recovers what a cut or damaged tree file still holds by scanning it tag by tag instead of
 * parsing the whole document. The bytes become UTF-8 when the declaration names a Chinese code
 * page. Each start tag is then cut out on its own and parsed by pugixml as an empty element. The
 * root's state and each item's attributes are kept. A stack of open item indexes gives each item
 * its parent. The scan stops at the first thing that is not such a tag, such as stray text, a cut
 * tag, an unknown name or a surplus end tag.
 */
#include "workspace/package/tree_salvage.h"

#include <pugixml.hpp>

#include <charconv>

#include "common/text.h"

namespace quenby {

namespace {

// The end of the tag that starts at `at` ('>' outside a quoted value), npos when cut.
size_t tagEnd(std::string_view text, size_t at) {
  // Holds the quote character that opened a value, so '<' or '>' inside quotes does not end the
  // tag. An unquoted '<' means this tag was cut and another began.
  char quote = 0;
  for (size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '<') {
      return std::string_view::npos;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// One start tag read on its own; false when it is not well-formed.
bool readStartTag(std::string_view tag, std::string_view name,
                  std::map<std::string, std::string, std::less<>>& attributes) {
  // Closes the tag as an empty element so it parses without its end tag: <item a="1"> becomes
  // <item a="1"/>, while <item/> stays as it is.
  std::string whole(tag);
  if (whole.ends_with("/>"))
    whole.erase(whole.size() - 2);
  else
    whole.pop_back();
  whole += "/>";
  pugi::xml_document doc;
  // The text is already UTF-8, because salvageTreeFile converts it with utf8Of before scanning.
  if (!doc.load_buffer(whole.data(), whole.size(), pugi::parse_default, pugi::encoding_utf8)) return false;
  pugi::xml_node e = doc.document_element();
  if (std::string_view(e.name()) != name) return false;
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) attributes[a.name()] = a.value();
  return true;
}

std::optional<int> toInt(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number: "12" gives 12, while "12a", " 12", "+12" and "" give
  // nullopt.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The text as UTF-8: a declared Chinese code page converted, anything else taken as it is.
std::string utf8Of(std::string_view bytes) {
  // Only the declaration up to "?>" is lowercased and searched. Without a declaration, with
  // another encoding named, or without "?>", the bytes are kept as they are.
  if (bytes.starts_with("<?xml")) {
    const size_t end = bytes.find("?>");
    std::string decl(bytes.substr(0, end == std::string_view::npos ? 0 : end));
    for (char& c : decl) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* cp : {"gbk", "gb2312", "cp936", "gb18030"})
      if (decl.find(cp) != std::string::npos) return common::ansiToUtf8(bytes);
  }
  return std::string(bytes);
}

}  // namespace

std::string SalvagedItem::text(std::string_view name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::string() : it->second;
}

std::optional<int> SalvagedItem::number(std::string_view name) const {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::nullopt : toInt(it->second);
}

SalvagedTree salvageTreeFile(std::string_view bytes) {
  SalvagedTree out;
  const std::string text = utf8Of(bytes);
  // Indexes into out.items of items whose start tag is not yet closed; the last one is the current
  // parent.
  std::vector<int> open;  // the items whose children follow
  size_t last = 0;        // just after the tag read last
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    // The writer puts nothing but tags (and line breaks) after the declaration.
    if (out.rootFound && text.find_first_not_of(" \t\r\n", last) < at) break;
    const std::string_view rest = std::string_view(text).substr(at);
    if (rest.starts_with("<?xml")) {
      const size_t end = text.find("?>", at);
      // A declaration without "?>", or one appearing after the root, ends the scan.
      if (end == std::string::npos || out.rootFound) break;
      at = end + 2;
      continue;
    }
    const size_t end = tagEnd(text, at);
    if (end == std::string::npos) break;
    const std::string_view tag = std::string_view(text).substr(at, end + 1 - at);
    // last marks the end of this tag for the whitespace check on the next pass.
    at = last = end + 1;
    if (!out.rootFound) {
      std::map<std::string, std::string, std::less<>> root;
      // The first tag after the declaration must be the root. Otherwise the result stays empty
      // with rootFound false.
      if (!tag.starts_with("<tree2xml") || !readStartTag(tag, "tree2xml", root)) break;
      out.rootFound = true;
      if (auto it = root.find("state"); it != root.end()) out.state = toInt(it->second);
      // A self-closed root has no items to read.
      if (tag.ends_with("/>")) break;
      continue;
    }
    if (tag == "</item>") {
      // An end tag with no open item to close means the nesting is broken, so nothing after it is
      // kept.
      if (open.empty()) break;
      open.pop_back();
      continue;
    }
    if (tag == "</tree2xml>") break;
    SalvagedItem item;
    if (!tag.starts_with("<item") || !readStartTag(tag, "item", item.attributes)) break;
    // The parent is the innermost open item, or -1 when the item is at the top level.
    item.parent = open.empty() ? -1 : open.back();
    out.items.push_back(std::move(item));
    // Only an item with an open start tag can have children; a self-closed item stays a leaf.
    if (!tag.ends_with("/>")) open.push_back(static_cast<int>(out.items.size()) - 1);
  }
  return out;
}

}  // namespace quenby
