/*
 * Writes UTF-8 lines as a CR LF text in the system ANSI code page through an atomic write, and
 * reads a file back as raw code-page bytes with lone CR, lone LF and CR LF all normalised to CR
 * LF.
 */
#include "workspace/package/string_list_file.h"

#include "common/text.h"
#include "platform/atomic_file.h"

namespace quenby {

void WriteStringList(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  // All lines are converted in one call after joining, so the CR LF bytes pass through unchanged.
  writeFileAtomically(path, common::utf8ToAnsi(text));
}

std::optional<std::string> ReadStringListBytes(const std::string& path) {
  std::optional<std::string> raw = readWholeFile(path);
  if (!raw) return std::nullopt;
  // CR and LF never occur inside a CP936 double-byte character, so lines split safely on bytes.
  std::string out;
  out.reserve(raw->size() + 2);
  const std::string& s = *raw;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = s.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      out.append(s, i, std::string::npos);
      out += "\r\n";
      break;
    }
    out.append(s, i, end - i);
    out += "\r\n";
    // CR LF counts as one line end; e.g. "a\rb\n\nc" gives "a\r\nb\r\n\r\nc\r\n", and "x\n" gives
    // just "x\r\n".
    i = end + ((s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n') ? 2 : 1);
  }
  return out;
}

}  // namespace quenby
