/*
 * Parses the one-line sealed-id text into comma-separated entries, then answers whether an id is
 * listed or rebuilds the text without it. RemoveSealedId chains these over the file: it reads it,
 * checks the id is listed, and rewrites the file only then.
 */
#include "workspace/hosted/sealed_ids.h"

#include <system_error>
#include <vector>

#include "platform/atomic_file.h"

namespace quenby {

namespace {

// Splits at every comma, strips CR and LF from both ends of each piece and drops pieces left
// empty: "11,1,\r\n" gives "11" and "1", and the trailing "\r\n" piece vanishes.
std::vector<std::string_view> entries(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view piece = text.substr(start,
                                         comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    while (!piece.empty() && (piece.front() == '\r' || piece.front() == '\n')) piece.remove_prefix(1);
    if (!piece.empty()) out.push_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

bool sealedIdListed(std::string_view text, std::string_view id) {
  if (id.empty()) return false;
  for (std::string_view e : entries(text))
    if (e == id) return true;
  return false;
}

std::string withoutSealedId(std::string_view text, std::string_view id) {
  std::string out;
  bool removed = false;
  for (std::string_view e : entries(text)) {
    // Only the first match is dropped; a later duplicate stays, and each kept entry is followed by
    // a comma.
    if (!removed && e == id) {
      removed = true;
      continue;
    }
    out.append(e).push_back(',');
  }
  return out;
}

void RemoveSealedId(const std::filesystem::path& gzinfo, std::string_view id) {
  std::error_code ec;
  if (!std::filesystem::exists(gzinfo, ec)) return;
  auto text = readWholeFile(gzinfo);
  if (!text) throw std::runtime_error("cannot read " + gzinfo.string());
  if (!sealedIdListed(*text, id)) return;
  writeFileAtomically(gzinfo, withoutSealedId(*text, id) + "\r\n");
}

}  // namespace quenby
