#include "workspace/price/price_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/text.h"
#include "platform/atomic_file.h"
#include "workspace/package/data_file.h"

namespace quenby {

namespace fs = std::filesystem;

std::optional<std::string> LoadPriceText(const fs::path& file) {
  // The page's stored data: a link planted in the data folder would put another file into the
  // price table.
  std::optional<std::string> read = ReadDataFile(file);
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  std::string text = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : common::ansiToUtf8(bytes);
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.append(text, start, end - start);
    out += "\r\n";
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return out;
}

void ReplaceFileBytes(const fs::path& file, std::string_view bytes) {
  // Locked while written, so another user's start-up cleanup leaves it.
  writeFileAtomically(file, bytes);
}

void StorePriceLine(const fs::path& file, std::string_view utf8) {
  ReplaceFileBytes(file, common::utf8ToAnsi(utf8) + "\r\n");
}

}  // namespace quenby
