#include "workspace/package/package_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/atomic_file.h"

namespace quenby {

std::string_view utf8Prefix(std::string_view s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string SanitizeFileName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|': break;
      default: out += c;
    }
  }
  return out;
}

bool isSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileNameBytes) return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string packageFolderName(std::string_view caption, std::string_view packageNo) {
  std::string head = SanitizeFileName(caption);
  std::string tail = SanitizeFileName("(" + std::string(packageNo) + ")");
  if (head.size() + tail.size() > kMaxFileNameBytes && tail.size() < kMaxFileNameBytes)
    head = std::string(utf8Prefix(head, kMaxFileNameBytes - tail.size()));
  return head + tail;
}

PackageIdentity packageIdentityOf(std::string_view supplierId, const ProjectRow& row, std::string_view bidDocPath) {
  PackageIdentity id;
  id.packageIdbak = row[siPackageId];
  id.packageKey = std::string(supplierId) + "-" + id.packageIdbak;
  id.packageNo = row[siPackageNo];
  id.packageName = packageFolderName(row.caption, id.packageNo);
  // The key names files with extensions of up to 15 characters (".tmpTechDeviation").
  if (!isSafeFileName(id.packageIdbak + ".tmpTechDeviation") || !isSafeFileName(id.packageKey + ".tmpTechDeviation"))
    throw UnsafePackageNameError("package id \"" + id.packageIdbak + "\" cannot name the package's working files");
  if (!isSafeFileName(id.packageName))
    throw UnsafePackageNameError("package name \"" + id.packageName + "\" cannot name a folder");
  id.bidFolder = std::string(bidDocPath) + "/" + id.packageName;
  return id;
}

void migrateOldDataFiles(const std::filesystem::path& folder, const PackageIdentity& id,
                         const std::function<void(std::string_view)>& log) {
  for (std::string_view ext : {".tree", ".json", ".price"}) {
    std::filesystem::path oldFile = folder / (id.packageIdbak + std::string(ext));
    std::filesystem::path newFile = folder / (id.packageKey + std::string(ext));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(oldFile, ec) || std::filesystem::exists(newFile, ec) || ec) continue;
    try {
      auto bytes = readWholeFile(oldFile);
      if (!bytes) throw std::runtime_error("cannot read " + oldFile.string());
      writeFileAtomically(newFile, *bytes);
    } catch (const std::exception& e) {
      if (log) log(std::string("error:") + e.what());
    }
  }
}

}  // namespace quenby
