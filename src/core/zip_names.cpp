/*
 * Converts entry names between code page 437 bytes and UTF-8, going through UTF-16. Bytes below
 * 0x80 map to themselves, and higher bytes map through a 128-entry table. ZipCheckEntryName splits
 * a name into path parts and throws on anything that could reach outside the target folder.
 */
#include "core/zip_names.h"

#include <algorithm>
#include <iterator>

#include "common/text.h"
#include "core/zip_file.h"

namespace quenby {
namespace {

// Indexed by byte value minus 0x80, with one UTF-16 unit per high byte.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

std::string ZipCp437ToUtf8(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    wide += b < 0x80 ? char16_t(b) : kCp437High[b - 0x80];
  }
  return common::utf16ToUtf8(wide);
}

// On false, out holds only the characters converted before the one that failed.
bool ZipUtf8ToCp437(std::string_view utf8, std::string& out) {
  out.clear();
  // Bytes that are not UTF-8 come back as U+FFFD, which has no code page 437 form.
  for (char16_t ch : common::utf8ToUtf16(utf8)) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
      continue;
    }
    // Uses a linear search: a character's index in the table gives its byte, 0x80 plus that index.
    const char16_t* at = std::find(std::begin(kCp437High), std::end(kCp437High), ch);
    if (at == std::end(kCp437High)) return false;
    out += static_cast<char>(0x80 + (at - std::begin(kCp437High)));
  }
  return true;
}

ZipSafeName ZipCheckEntryName(const std::string& name) {
  // refuse always throws. Its return type only lets it stand where a ZipSafeName is expected.
  auto refuse = [&]() -> ZipSafeName { throw EZipException(zipFormat(zipmsg::kUnsafeName, name)); };
  ZipSafeName out;
  // An empty name or an embedded NUL is refused.
  if (name.empty() || name.find('\0') != std::string::npos) refuse();
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  // Absolute names, drive letters and UNC paths never come from a relative walk.
  if (n[0] == '/') refuse();
  // Read after the backslash conversion, so "a\b\" is a folder with the parts "a" and "b".
  out.folder = n.back() == '/';
  std::size_t start = 0;
  // The loop uses <= so the text after the last separator is also taken. Empty parts from "//" or
  // a trailing "/" are dropped, so "a/./b" gives "a" and "b".
  while (start <= n.size()) {
    std::size_t end = n.find('/', start);
    if (end == std::string::npos) end = n.size();
    std::string part = n.substr(start, end - start);
    if (part == "..") refuse();
    // A colon in any part is refused, which covers drive-letter forms such as "C:x".
    if (part.find(':') != std::string::npos) refuse();
    if (!part.empty() && part != ".") out.parts.push_back(std::move(part));
    start = end + 1;
  }
  // A file name made only of "." parts, such as "./.", is refused because it names nothing.
  if (out.parts.empty() && !out.folder) refuse();
  return out;
}

}  // namespace quenby
