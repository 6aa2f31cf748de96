/*
 * Converts a TreeModel to and from the XML tree files, one nested "item" element per node.
 * Per-kind tables pair attribute names with TRequest string members, so writing and reading share
 * one list. Saving builds UTF-8 XML with pugixml, re-encodes it to CP936 under a GBK declaration
 * and writes it atomically; a character that CP936 cannot hold becomes a numeric reference.
 * Loading first converts bytes from a declared Chinese code page, checks the root, reads the root
 * attributes and rebuilds the model, leaving it empty after any error.
 */
#include "workspace/package/tree_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <vector>

#include "common/ascii.h"
#include "common/text.h"
#include "platform/atomic_file.h"

namespace quenby {

namespace {

using Field = std::string TRequest::*;

// Pairs an XML attribute name with a pointer to a TRequest string member.
struct Attr {
  const char* name;
  Field field;
};

// Written and read for every kind, ahead of the kind's own attributes.
constexpr Attr kCommonRecord[] = {
    {"requestName", &TRequest::requestName}, {"requestId", &TRequest::requestId},
    {"scoreRange", &TRequest::scoreRange},   {"requestTitle", &TRequest::requestTitle},
    {"bookMark", &TRequest::bookMark},
};

// Written after the common set.
std::vector<Attr> writtenAttrs(TreeFileKind kind) {
  switch (kind) {
    case TreeFileKind::Outline: return {{"requestPath", &TRequest::requestPath}, {"sealNeed", &TRequest::sealNeed}};
    case TreeFileKind::Upload:
    case TreeFileKind::Seal:
      return {{"actionType", &TRequest::actionType},
              {"sealNeed", &TRequest::sealNeed},
              {"importedFileType", &TRequest::importedFileType},
              {"importedFileName", &TRequest::importedFileName},
              {"importedOriginalFileName", &TRequest::importedOriginalFileName},
              {"requestPath", &TRequest::requestPath}};
    case TreeFileKind::Review:
      return {{"actionType", &TRequest::actionType},   {"sealNeed", &TRequest::sealNeed},
              {"fcrequestId", &TRequest::fcrequestId}, {"selectIndex", &TRequest::selectIndex},
              {"bookMark_bj", &TRequest::bookMark_bj}, {"requestPath", &TRequest::requestPath}};
  }
  // Reached only by a value outside the enum's cases; no extra attributes then.
  return {};
}

// Read back after the common set: everything written except the hosted trees' requestPath.
std::vector<Attr> readAttrs(TreeFileKind kind) {
  std::vector<Attr> a = writtenAttrs(kind);
  // Hosted trees write requestPath but do not read it back, so a loaded request keeps what a new
  // TRequest holds there.
  if (kind != TreeFileKind::Outline)
    a.erase(std::remove_if(a.begin(), a.end(), [](const Attr& x) { return std::string_view(x.name) == "requestPath"; }),
            a.end());
  return a;
}

// Top items are depth 1, so 256 nested levels load and the 257th throws before readItem's
// recursion can exhaust the stack.
constexpr int kMaxDepth = 256;

void writeItem(const TreeNode& node, pugi::xml_node parent, TreeFileKind kind, const std::vector<Attr>& extra,
               bool belowTop) {
  // A node without a request is written with every field empty, taken from a default TRequest.
  static const TRequest kNone;
  const TRequest& r = node.request() ? *node.request() : kNone;
  pugi::xml_node e = parent.append_child("item");
  e.append_attribute("text").set_value(node.text().c_str());
  e.append_attribute("imageIndex").set_value(std::to_string(node.imageIndex()).c_str());
  e.append_attribute("selectedIndex").set_value(std::to_string(node.selectedIndex()).c_str());
  for (const Attr& a : kCommonRecord) e.append_attribute(a.name).set_value((r.*a.field).c_str());
  for (const Attr& a : extra) e.append_attribute(a.name).set_value((r.*a.field).c_str());
  // Only outline items below the top carry the attachment attributes; readItem reads them only
  // where a parent exists, matching this.
  if (kind == TreeFileKind::Outline && belowTop) {
    e.append_attribute("needAttachment").set_value(std::to_string(r.needAttach).c_str());
    e.append_attribute("attachmentType").set_value(r.attachType.c_str());
  }
  for (int i = 0; i < node.count(); ++i) writeItem(*node.child(i), e, kind, extra, true);
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Trims spaces and tabs and drops one leading '+'; e.g. " +12 " gives 12, while "12x", "" and
// values beyond int give nullopt.
std::optional<int> parseInt(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

int mandatoryInt(const pugi::xml_node& e, const char* name) {
  pugi::xml_attribute a = e.attribute(name);
  if (!a) throw TreeFileError(std::string("tree file: element \"") + e.name() + "\" lacks \"" + name + "\"");
  auto v = parseInt(a.value());
  if (!v)
    throw TreeFileError(std::string("tree file: \"") + name + "\" of \"" + e.name() + "\" is not an integer: \"" +
                        a.value() + "\"");
  return *v;
}

int optionalInt(const pugi::xml_node& e, const char* name) {
  pugi::xml_attribute a = e.attribute(name);
  // A missing or malformed value gives 0 instead of failing the load.
  return a ? parseInt(a.value()).value_or(0) : 0;
}

void readItem(const pugi::xml_node& e, TreeNode* parent, TreeModel& tree, TreeFileKind kind,
              const std::vector<Attr>& extra, int depth) {
  if (depth > kMaxDepth) throw TreeFileError("tree file: items nested deeper than " + std::to_string(kMaxDepth));
  auto r = std::make_unique<TRequest>();
  // pugixml gives an empty string for a missing attribute, so absent fields load as empty.
  for (const Attr& a : kCommonRecord) r.get()->*a.field = e.attribute(a.name).value();
  for (const Attr& a : extra) r.get()->*a.field = e.attribute(a.name).value();
  if (kind == TreeFileKind::Outline && parent) {
    r->needAttach = optionalInt(e, "needAttachment");
    r->attachType = e.attribute("attachmentType").value();
  }
  // The indexes are read after the fields; if one is missing the throw goes up to parseTreeFile,
  // which clears the partial tree.
  int image = mandatoryInt(e, "imageIndex");
  int selected = mandatoryInt(e, "selectedIndex");
  // The node's text comes from requestName, not from the "text" attribute writeItem stores.
  std::string text = r->requestName;
  TreeNode* node = tree.add(parent, std::move(text), std::move(r));
  node->setIndexes(image, selected);
  for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) readItem(c, node, tree, kind, extra, depth + 1);
}

// The encoding the declaration names, lower-case; empty without one.
std::string declaredEncoding(std::string_view bytes) {
  // E.g. <?xml version="1.0" encoding="GBK"?> gives "gbk"; without "?>" only the first 256 bytes
  // are searched.
  if (!bytes.starts_with("<?xml")) return {};
  size_t end = bytes.find("?>");
  std::string_view decl = bytes.substr(0, end == std::string_view::npos ? std::min<size_t>(bytes.size(), 256) : end);
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t q = decl.find_first_of("\"'", at);
  if (q == std::string_view::npos) return {};
  // The closing quote must match the opening one.
  size_t qe = decl.find(decl[q], q + 1);
  if (qe == std::string_view::npos) return {};
  return common::asciiLower(std::string(decl.substr(q + 1, qe - q - 1)));
}

// All these names go through the same ANSI conversion in parseTreeFile.
bool isChineseCodePage(const std::string& enc) {
  return enc == "gbk" || enc == "gb2312" || enc == "cp936" || enc == "windows-936" || enc == "x-gbk" ||
         enc == "gb18030";
}

}  // namespace

namespace {

// Code point -> CP936 code, built once from the system converter's own decoding of every code,
// so a character is written as CP936 only when it reads back as the same character. Values
// below 0x100 are single bytes (0x80..0xFF), others a lead and a trail byte; 0 is none.
class Cp936Table {
 public:
  // The table covers the 65536 BMP code points; the 128 single bytes come first, then the 126 lead
  // × 190 trail byte pairs, skipping trail 0x7F.
  Cp936Table() : code_(0x10000, 0) {
    std::vector<std::uint16_t> codes;
    std::string all;
    for (unsigned b = 0x80; b <= 0xFF; ++b) codes.push_back(static_cast<std::uint16_t>(b));
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
        if (trail != 0x7F) codes.push_back(static_cast<std::uint16_t>(lead << 8 | trail));
    for (std::uint16_t c : codes) {
      // Each code is followed by '\n', a byte that is never a lead or a trail, so the converted
      // text splits back into one line per code.
      if (c > 0xFF) all += static_cast<char>(c >> 8);
      all += static_cast<char>(c & 0xFF);
      all += '\n';
    }
    // One conversion for all codes; a code that does not decode comes out as '?'.
    std::string text = common::ansiToUtf8(all);
    size_t at = 0;
    for (std::uint16_t c : codes) {
      size_t nl = text.find('\n', at);
      // If the converted text has fewer lines than codes, the remaining codes stay unmapped.
      if (nl == std::string::npos) break;
      std::u16string u = common::utf8ToUtf16(std::string_view(text).substr(at, nl - at));
      at = nl + 1;
      // Only codes decoding to one UTF-16 unit at or above 0x80, other than U+FFFD, are kept, and
      // the first code in list order wins, so single bytes win over pairs.
      if (u.size() == 1 && u[0] >= 0x80 && u[0] != 0xFFFD && code_[u[0]] == 0) code_[u[0]] = c;
    }
  }
  // Code points beyond the BMP give 0 and so are always written as references.
  std::uint16_t operator[](char32_t cp) const { return cp < 0x10000 ? code_[cp] : 0; }

 private:
  std::vector<std::uint16_t> code_;
};

// One UTF-8 character at s[i]: its code point and length. Not UTF-8: U+FFFD with `bad` set,
// the length being the bytes the system codec skips as one bad character.
char32_t nextCodePoint(std::string_view s, size_t i, size_t& len, bool& bad) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // A stray continuation byte or a lead byte from 0xF8 gives length 1 and is marked bad.
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  bad = n == 1 && c >= 0x80;
  // A sequence cut off by the end of the input takes the remaining bytes and is bad.
  if (i + n > s.size()) {
    n = s.size() - i;
    bad = true;
  }
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      // The length stops before the byte that is not a continuation, so that byte starts the next
      // character.
      len = k;
      bad = true;
      return 0xFFFD;
    }
    cp = cp << 6 | (t & 0x3F);
  }
  len = n;
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogates; e.g. C0 80 decodes to 0, below
  // 0x80, so it is bad with length 2.
  if (bad || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
    bad = true;
    return 0xFFFD;
  }
  return cp;
}

}  // namespace

// ASCII passes through, invalid UTF-8 becomes '?', and a character without a CP936 code becomes
// e.g. "&#x1F600;", so the output is only valid as XML text.
std::string utf8ToAnsiXml(std::string_view utf8) {
  // Built on the first call only, at the cost of one conversion of about 24000 codes.
  static const Cp936Table table;
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t len = 1;
    bool bad = false;
    char32_t cp = nextCodePoint(utf8, i, len, bad);
    i += len;
    if (bad) {  // not UTF-8: as the system codec does
      out += '?';
      continue;
    }
    if (std::uint16_t code = table[cp]) {
      if (code > 0xFF) out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "&#x%X;", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  return out;
}

std::string treeFileXml(const TreeModel& tree, TreeFileKind kind, const TreeFileRoot& root) {
  pugi::xml_document doc;
  pugi::xml_node r = doc.append_child("tree2xml");
  r.append_attribute("app").set_value(root.app.c_str());
  // The review tree has no state attribute, and only the outline has needAttachMent, matching what
  // parseTreeFile requires.
  if (kind != TreeFileKind::Review) r.append_attribute("state").set_value(std::to_string(root.state).c_str());
  r.append_attribute("bidforId").set_value(root.bidforId.c_str());
  if (kind == TreeFileKind::Outline)
    r.append_attribute("needAttachMent").set_value(std::to_string(root.needAttachMent).c_str());
  std::vector<Attr> extra = writtenAttrs(kind);
  for (int i = 0; i < tree.topCount(); ++i) writeItem(*tree.top(i), r, kind, extra, false);
  StringWriter w;
  // Raw UTF-8 without a declaration, so treeFileBytes can prepend the GBK one after re-encoding.
  doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return std::move(w.out);
}

std::string treeFileBytes(const TreeModel& tree, TreeFileKind kind, const TreeFileRoot& root) {
  // The declaration names GBK, which parseTreeFile recognises, so a saved file loads back through
  // the ANSI conversion.
  return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n" + utf8ToAnsiXml(treeFileXml(tree, kind, root)) + "\r\n";
}

void saveTreeFile(const std::filesystem::path& file, const TreeModel& tree, TreeFileKind kind,
                  const TreeFileRoot& root) {
  writeFileAtomically(file, treeFileBytes(tree, kind, root));
}

LoadedTreeFile parseTreeFile(std::string_view bytes, TreeFileKind kind, TreeModel& into) {
  // Cleared first, and cleared again on any throw below, so `into` never holds a partial tree.
  into.clear();
  pugi::xml_document doc;
  pugi::xml_parse_result res;
  const unsigned options = pugi::parse_default;
  // For a Chinese declaration pugixml is given text already converted to UTF-8; otherwise it
  // detects the encoding itself.
  if (isChineseCodePage(declaredEncoding(bytes))) {
    std::string text = common::ansiToUtf8(bytes);
    res = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  } else {
    res = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
  }
  LoadedTreeFile out;
  // A file with no root element, e.g. an empty one, is not an error: it loads as nil with an empty
  // tree.
  if (res.status == pugi::status_no_document_element) {
    out.nil = true;
    return out;
  }
  if (!res)
    throw TreeFileError(std::string("tree file is not well-formed XML: ") + res.description() + " at offset " +
                        std::to_string(res.offset));
  pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "tree2xml")
    throw TreeFileError(std::string("tree file: root element is \"") + root.name() + "\", not \"tree2xml\"");
  // state is mandatory except in review trees, so its absence throws.
  if (kind != TreeFileKind::Review) out.state = mandatoryInt(root, "state");
  out.bidforId = root.attribute("bidforId").value();
  if (kind == TreeFileKind::Outline) out.needAttachMent = optionalInt(root, "needAttachMent");

  std::vector<Attr> extra = readAttrs(kind);
  try {
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      // The outline reads the "item" children of the root; the hosted trees every element.
      if (kind == TreeFileKind::Outline && std::string_view(c.name()) != "item") continue;
      readItem(c, nullptr, into, kind, extra, 1);
    }
  } catch (...) {
    // Discards the nodes added before the failure, then rethrows the same error.
    into.clear();
    throw;
  }
  return out;
}

LoadedTreeFile loadTreeFile(const std::filesystem::path& file, TreeFileKind kind, TreeModel& into) {
  auto bytes = readWholeFile(file);
  if (!bytes) {
    // Clears `into` here too, so every failure leaves it empty.
    into.clear();
    throw TreeFileError("tree file " + file.string() + " cannot be read");
  }
  return parseTreeFile(*bytes, kind, into);
}

std::string runningExecutablePath() {
  std::error_code ec;
  // Reads the Linux /proc link; gives an empty string when it cannot be read.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace quenby
