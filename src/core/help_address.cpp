#include "core/help_address.h"

#include <fstream>

#include "common/ascii.h"

namespace quenby {

std::optional<std::string> readHelpAddress(const std::filesystem::path& programFolder) {
  std::ifstream in(programFolder / std::string(kHelpAddressFileName), std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
  // Handed to the desktop to open: a file, a script or another scheme is no help page.
  if (!common::asciiStartsWithNoCase(line, "http://") && !common::asciiStartsWithNoCase(line, "https://"))
    return std::nullopt;
  if (line.find_first_of(" \t\"'<>") != std::string::npos) return std::nullopt;
  return line;
}

std::string helpPageNotOpenedMessage(const std::string& address) {
  return "没有找到可以打开帮助页的浏览器。请在浏览器中打开以下地址：\n" + address;
}

}  // namespace quenby
