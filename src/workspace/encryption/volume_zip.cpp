/*
 * Zips the top-level files of a folder into one archive or a spanned set of parts, and unzips such
 * a set back into a folder. Writing happens under temporary names. Only after all parts are
 * complete are the old parts of the same name removed and the new ones renamed into place, the
 * last becoming the archive itself and the others archive.zip.zNN. Reading finds each part under
 * this program's naming or Info-ZIP's, chains the parts into one stream and reports overall
 * progress by uncompressed bytes. ZipFolderInVolumes turns exceptions into false, with the message
 * and, for standard exceptions, whether the disk was full.
 */
#include "workspace/encryption/volume_zip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "core/zip_file.h"
#include "core/zip_span.h"
#include "platform/disk_full.h"

namespace quenby {
namespace fs = std::filesystem;

namespace {

std::string twoDigits(unsigned i) {
  char buf[16];
  // %02u pads to at least two digits: 3 gives "03" and 123 gives "123".
  std::snprintf(buf, sizeof buf, "%02u", i);
  return buf;
}

// Info-ZIP names the parts after the archive without its extension ("x.z01" for "x.zip").
fs::path infoZipPartPath(const fs::path& archive, unsigned index) {
  std::string name = archive.filename().string();
  auto dot = name.rfind('.');
  // Requiring dot > 0 keeps a name that begins with its only dot whole. For example, "bid.zip"
  // gives "bid.z01".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return archive.parent_path() / (name + ".z" + twoDigits(index));
}

std::vector<TZipFile::FileToAdd> topLevelFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorting puts entries in name order whatever order the directory lists them.
  std::sort(names.begin(), names.end());
  std::vector<TZipFile::FileToAdd> files;
  for (const auto& name : names) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is zipped and subfolders are
    // skipped.
    if (::stat((folder / name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files.push_back({(folder / name).string(), name});
  }
  return files;
}

// Room the set needs at most: deflate never grows data by more than a few bytes per 16 KiB.
std::uint64_t upperBound(const std::vector<TZipFile::FileToAdd>& files) {
  // The 22 bytes are the ZIP end-of-central-directory record. Each file adds its size, size/1024
  // of slack, 64 + 76 header bytes and four bytes per name character in each of its two headers.
  // Example: a 10240-byte "a.txt" gives 10240 + 10 + 140 + 40 = 10430, plus 22.
  std::uint64_t total = 22;
  for (const auto& f : files) {
    struct stat st;
    // A file that cannot be stat'ed counts as 0 bytes.
    std::uint64_t size = ::stat(f.fileName.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    total += size + size / 1024 + 64 + 76 + 2 * 4 * f.archiveFileName.size();
  }
  return total;
}

std::string tempName(const fs::path& dir, const std::string& what) { return (dir / ZipTempName(what)).string(); }

void removeQuietly(const std::string& path) { ::unlink(path.c_str()); }

void writeArchive(TZipFile& zip, const std::vector<TZipFile::FileToAdd>& files,
                  const TVolumeTotalPercentDone& progress) {
  zip.SetUTF8Support(false);
  zip.SetAnsiNames(true);
  TZipUtilTotalPercentDone each;
  // The per-file callback forwards only its first value to the caller's progress.
  if (progress) each = [&](int value, int) { progress(value); };
  zip.AddFiles(files, zcDeflate, each, true);
  zip.Close();
}

// A plain archive under a temporary name; returns that name.
std::string zipPlain(const fs::path& archive, const std::vector<TZipFile::FileToAdd>& files,
                     const TVolumeTotalPercentDone& progress) {
  // The temporary file sits next to the archive, so the later rename stays within one file system.
  std::string temp = tempName(archive.parent_path(), archive.filename().string());
  TZipFile zip;
  try {
    zip.Open(temp, TZipMode::zmWrite);
    writeArchive(zip, files, progress);
  } catch (...) {
    try {
      // Close errors are swallowed so that the original exception is the one rethrown after the
      // partial file is removed.
      zip.Close();
    } catch (...) {
    }
    removeQuietly(temp);
    throw;
  }
  return temp;
}

// Drops every part of an earlier set of this name.
void removeOldSet(const fs::path& archive) {
  for (unsigned i = 1;; ++i) {
    fs::path part = VolumePartPath(archive.string(), i);
    // Removal stops at the first index where no part could be unlinked.
    if (::unlink(part.c_str()) != 0) break;
  }
  removeQuietly(archive.string());
}

void zipFolder(std::uint64_t blockSize, const fs::path& archive, const TVolumeTotalPercentDone& progress,
               const fs::path& folder) {
  if (!fs::is_directory(folder))
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "Folder not found: " + folder.string());
  auto files = topLevelFiles(folder);
  std::vector<std::string> parts;  // temporary names, the last becomes the archive
  // A blockSize of 0 means no splitting. A set whose worst-case size fits one block is written
  // plain.
  if (blockSize == 0 || upperBound(files) <= blockSize) {
    parts.push_back(zipPlain(archive, files, progress));
  } else {
    std::vector<std::string> temps;
    ZipSpannedWriteStream stream(
        [&](std::uint32_t i) {
          // Each part the stream opens gets its own temporary name, kept in order for the renames
          // below.
          temps.push_back(tempName(archive.parent_path(), archive.filename().string() + ".v" + std::to_string(i)));
          return temps.back();
        },
        blockSize);
    TZipFile zip;
    try {
      zip.Open(stream, TZipMode::zmWrite);
      writeArchive(zip, files, progress);
      stream.Close();
    } catch (...) {
      try {
        zip.Close();
        stream.Close();
      } catch (...) {
      }
      for (const auto& t : temps) removeQuietly(t);
      throw;
    }
    // The bound overestimates, so the spanned write can still fit one part. The set is then
    // recompressed plain, without progress, since progress was already reported.
    if (stream.PartCount() == 1) {
      // It compressed into one block after all: a set of one part is a plain archive.
      removeQuietly(temps[0]);
      parts.push_back(zipPlain(archive, files, {}));
    } else {
      parts = temps;
    }
  }
  // The old set goes only after the new parts exist, so a failure earlier leaves the previous
  // archive in place.
  removeOldSet(archive);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Example with three parts of "bid.zip": the first two become "bid.zip.z01" and "bid.zip.z02",
    // and the third becomes "bid.zip".
    std::string target = i + 1 == parts.size() ? archive.string()
                                               : VolumePartPath(archive.string(), static_cast<unsigned>(i + 1));
    if (::rename(parts[i].c_str(), target.c_str()) != 0) {
      std::error_code ec(errno, std::generic_category());
      // Parts already renamed stay. Only the remaining temporary files are deleted.
      for (std::size_t k = i; k < parts.size(); ++k) removeQuietly(parts[k]);
      throw std::system_error(ec, "Cannot create file " + target);
    }
  }
  if (progress) progress(100);
}

void unzipSet(const fs::path& archive, const TVolumeTotalPercentDone& progress, const fs::path& folder) {
  std::uint32_t lastDisk = ZipLastDiskNumber(archive.string());
  std::unique_ptr<ZipStream> stream;
  // Disk number 0 means a single-file archive, read without spanning.
  if (lastDisk == 0) {
    stream = std::make_unique<ZipFileStream>(archive.string(), ZipFileStream::Mode::Read);
  } else {
    std::vector<std::string> paths;
    for (unsigned i = 1; i <= lastDisk; ++i) {
      fs::path ours = VolumePartPath(archive.string(), i);
      fs::path standard = infoZipPartPath(archive, i);
      // This program's part name is preferred, then Info-ZIP's. A part missing under both names
      // stops the read.
      if (fs::exists(ours))
        paths.push_back(ours.string());
      else if (fs::exists(standard))
        paths.push_back(standard.string());
      else
        throw EZipException(zipFormat(zipmsg::kVolumeMissing, ours.filename().string()));
    }
    // The archive itself is the last segment of the chain.
    paths.push_back(archive.string());
    stream = std::make_unique<ZipSpannedReadStream>(paths);
  }
  TZipFile zip;
  zip.SetAnsiNames(true);
  zip.Open(*stream, TZipMode::zmRead);
  fs::create_directories(folder);
  std::uint64_t total = 0;
  for (const auto& h : zip.FileInfos()) total += h.UncompressedSize;
  std::uint64_t done = 0;
  int last = -1;
  for (int i = 0; i < zip.FileCount(); ++i) {
    std::uint64_t size = zip.FileInfo(i).UncompressedSize;
    TZipUtilTotalPercentDone each;
    if (progress)
      each = [&](int value, int) {
        int pct = total == 0 ? 100
                             : static_cast<int>((done + size * static_cast<std::uint64_t>(value) / 100) * 100 / total);
        // Only changes of the percentage are reported.
        if (pct != last) progress(last = pct);
      };
    zip.Extract(i, folder.string(), each, false);
    done += size;
  }
  zip.Close();
  // The final 100 is sent unless the last report already was 100.
  if (progress && last != 100) progress(100);
}

}  // namespace

std::string VolumePartPath(const std::string& archivePath, unsigned index) {
  fs::path archive(archivePath);
  std::string name = archive.filename().string();
  // The name is cut at its first dot, so "a.b.zip" gives "a.zip.z01".
  return (archive.parent_path() / (name.substr(0, name.find('.')) + ".zip.z" + twoDigits(index))).string();
}

bool ZipFolderInVolumes(bool unzip, std::uint64_t blockSize, const std::string& archivePath,
                        const TVolumeTotalPercentDone& progress, const std::string& folderPath, std::string* error,
                        bool* diskFull) {
  if (diskFull) *diskFull = false;
  try {
    std::string folder = folderPath;
    // Only one trailing slash is dropped.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (unzip)
      unzipSet(archivePath, progress, folder);
    else
      zipFolder(blockSize, archivePath, progress, folder);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    if (diskFull) *diskFull = isDiskFull(e);
    return false;
  } catch (...) {
    // Non-standard exceptions leave *diskFull false.
    if (error) *error = "unknown error";
    return false;
  }
}

}  // namespace quenby
