#include "workspace/encryption/encryption_steps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/logger.h"
#include "common/md5.h"
#include "common/write_all.h"
#include "core/file_des.h"
#include "platform/disk_full.h"
#include "platform/file_system.h"
#include "platform/temporary_names.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/encryption/volume_folders.h"
#include "workspace/package/package_identity.h"

namespace quenby {

namespace fs = std::filesystem;

std::string systemErrorText(int error) { return std::strerror(error); }

std::string writeFailedMessage(std::string_view message, int error, const std::string& file) {
  if (isDiskFull(error)) return diskFullMessage(file);
  return std::string(message) + "\r\n" + systemErrorText(error);
}

EncryptStop writeStop(const std::exception& e, const std::string& message, const std::string& file) {
  if (isDiskFull(e)) return EncryptStop{diskFullMessage(file)};
  return EncryptStop{message};
}

namespace {

std::string hiddenTempBeside(const std::string& target) { return temporaryBeside(target).string(); }

// The text within `limit` bytes: as it stands when it fits, else cut at a character boundary
// and followed by "~" and 8 hex digits of the MD5 of the whole text.
std::string shortenedWithDigest(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  const std::string digest = "~" + common::Md5DigestToHex(common::Md5OfAnsiString(text)).substr(0, 8);
  return std::string(utf8Prefix(text, limit > digest.size() ? limit - digest.size() : 0)) + digest;
}

// Kernel-side copy where the file system allows it, plain reads and writes otherwise.
bool copyBytes(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 64u << 20, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
    break;
  }
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!common::writeAll(out, buf.data(), static_cast<size_t>(n))) return false;
  }
}

}  // namespace

std::optional<std::string> copyFileOver(const std::string& source, const std::string& target, int* errorNumber) {
  auto failed = [errorNumber](int e) {
    if (errorNumber) *errorNumber = e;
    return std::optional<std::string>(systemErrorText(e));
  };
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failed(errno);
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(in);
    return failed(e);
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  std::string temp = hiddenTempBeside(target);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return failed(e);
  }
  bool ok = copyBytes(in, out);
  int e = errno;
  ::close(in);
  if (::close(out) != 0 && ok) ok = false, e = errno;
  if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return std::nullopt;
  if (ok) e = errno;
  ::unlink(temp.c_str());
  return failed(e);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool makeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

std::string exportSubfolderName(const std::string& packageName, const std::string& orgName) {
  const std::string package = SanitizeFileName(packageName), org = SanitizeFileName(orgName);
  if (!org.empty() && package.size() + org.size() <= kMaxFileNameBytes) return package + org;
  // No package name to keep apart: exportSubfolderPath refuses what is left.
  if (package.empty() || package == "." || package == "..") return package + org;
  // Cut or without the organisation, the name would be the bid folder's own or could be another
  // package's: the digest of both names (joined by a character no name keeps) tells them apart.
  const std::string digest = "~" + common::Md5DigestToHex(common::Md5OfAnsiString(package + "|" + org)).substr(0, 8);
  return std::string(utf8Prefix(package + org, kMaxFileNameBytes - digest.size())) + digest;
}

std::string exportSubfolderPath(const std::string& exportFolder, const std::string& packageName,
                                const std::string& orgName) {
  std::string name = exportSubfolderName(packageName, orgName);
  if (!isSafeFileName(name)) throw EncryptStop{kExportNameInvalidMessage};
  std::string base = exportFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + name;
}

namespace {

std::string withoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// An entry of the export folder goes as itself: a folder with what it holds, a link as a link.
void removeEntry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode))
    DeleteFolderTree(path);
  else
    ::unlink(path.c_str());
}

}  // namespace

namespace {

// Errors a file system gives for a name it cannot store (exfat-fuse: ENOENT).
bool mayBeARefusedName(int error) { return error == ENOENT || error == EINVAL || error == EILSEQ; }

}  // namespace

ExportStaging::ExportStaging(const std::string& exportFolder, const std::string& subfolder, ExportNames names)
    : exportFolder_(withoutTrailingSlash(exportFolder)), subfolder_(subfolder), names_(std::move(names)) {
  const fs::path sub(subfolder);
  // Never anything but one entry directly below the chosen folder.
  if (sub.parent_path() != fs::path(exportFolder_) || !isSafeFileName(sub.filename().string()))
    throw EncryptStop{kExportNameInvalidMessage};
  staging_ = exportFolder_ + "/" + stagingFolderName(sub.filename().string(), false);
  if (::mkdir(staging_.c_str(), 0755) != 0) throw EncryptStop{"无法建立路径： " + subfolder};
  stagingLock_ = lockWhileStaged(staging_);
  // Said now, not after the whole run at the commit's rename.
  const std::string probe = staging_ + "/" + sub.filename().string();
  if (::mkdir(probe.c_str(), 0755) == 0) {
    ::rmdir(probe.c_str());
  } else if (mayBeARefusedName(errno)) {
    stagingLock_ = WriterLock();
    removeEntry(staging_);
    throw EncryptStop{exportNameRefusedMessage(exportFolder_, sub.filename().string())};
  }
}

std::optional<std::string> ExportStaging::refusedNameMessage(const std::string& fileName, int error) const {
  // The same errors come from a source that went, or a staged folder removed meanwhile: the
  // name is tried again on its own.
  if (!mayBeARefusedName(error) || !refusedName({fileName})) return std::nullopt;
  return exportNameRefusedMessage(exportFolder_, fileName);
}

std::optional<std::string> ExportStaging::refusedName(const std::vector<std::string>& fileNames) const {
  for (const std::string& name : fileNames) {
    if (!isSafeFileName(name)) return name;
    const std::string probe = staging_ + "/" + name;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      continue;
    }
    struct stat st;
    // ENOENT also means the staged folder went: then the name is not the cause.
    if (mayBeARefusedName(errno) && ::lstat(staging_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return name;
  }
  return std::nullopt;
}

std::string exportNameRefusedMessage(const std::string& exportFolder, const std::string& name) {
  return "导出路径所在的磁盘不接受这个名称：\r\n" + name + "\r\n导出路径：" + exportFolder +
         "\r\nU盘、网络共享等磁盘不允许名称中有某些字符（如 \\ / : * ? \" < > | 或制表符），加密未完成。"
         "请另选本机硬盘上的文件夹作为导出路径后重新加密！";
}

ExportStaging::~ExportStaging() {
  if (!committed_) removeEntry(staging_);
}

namespace {

// An aside that holds only an earlier export: its files, then its marker, then the folder, so
// that a kill half-way leaves the marker that lets the next start remove the rest. Only the
// folder set aside (`setAside`, as it was looked at): another taking its name meanwhile stays.
void removeAsideMarkerLast(const std::string& aside, const struct stat& setAside) {
  if (int err = removeSetAsideMarkerLast(aside, &setAside))
    common::programLog("error:导出:无法删除 " + aside + ": " + std::strerror(err));
}

// The name "<name>(n)" that nothing in the folder bears yet, within a folder entry's length.
int keepUnderFreeName(const std::string& folder, const std::string& from, const std::string& name,
                      std::string& keptAs) {
  int err = EEXIST;
  for (int n = 1; n < 1000 && (err == EEXIST || err == ENOTEMPTY); ++n) {
    const std::string number = "(" + std::to_string(n) + ")";
    const std::string candidate = std::string(utf8Prefix(name, kMaxFileNameBytes - number.size())) + number;
    keptAs = folder + "/" + candidate;
    err = renameNoReplace(from, keptAs);
  }
  return err;
}

}  // namespace

std::optional<std::string> ExportStaging::commit() {
  const std::string name = fs::path(subfolder_).filename().string();
  const std::string aside = exportFolder_ + "/" + stagingFolderName(name, true);
  // Another user may have exported there while the run went on: that folder is theirs.
  if (auto refusal = exportSubfolderOwnerRefusal(subfolder_)) throw EncryptStop{*refusal};
  // The supplier may have put files there while the run went on: those are never replaced.
  if (exportSubfolderState(subfolder_, names_) == ExportSubfolderState::Foreign)
    throw EncryptStop{exportSubfolderTakenMessage(subfolder_)};
  try {
    writeExportList(staging_, name);
  } catch (const std::system_error& e) {
    if (isDiskFull(e)) throw EncryptStop{diskFullMessage(subfolder_ + "/" + kExportListName)};
    common::programLog("error:导出清单:" + std::string(e.what()));
    return systemErrorText(e.code().value());
  } catch (const std::exception& e) {
    if (isDiskFull(e)) throw EncryptStop{diskFullMessage(subfolder_ + "/" + kExportListName)};
    common::programLog("error:导出清单:" + std::string(e.what()));
    return systemErrorText(EIO);
  }
  struct stat st;
  const bool had = ::lstat(subfolder_.c_str(), &st) == 0;
  // Names the subfolder inside it while it is aside: a start after a kill puts it back.
  WriterLock setAside = had ? markSubfolderSetAside(subfolder_, staging_) : WriterLock();
  // Without its marker an aside could never be told from a stranger's: nothing moves.
  if (had && !setAside.held()) return systemErrorText(errno ? errno : EIO);
  if (had && ::rename(subfolder_.c_str(), aside.c_str()) != 0) return systemErrorText(errno);
  if (::rename(staging_.c_str(), subfolder_.c_str()) != 0) {
    int e = errno;
    // Back only into a free name; else its marker has the next start put it back.
    if (had) renameNoReplace(aside, subfolder_);
    return systemErrorText(e);
  }
  committed_ = true;
  if (!had) return std::nullopt;
  // Between the check above and the rename the supplier may have dropped something in: then
  // the earlier folder is not removed but kept in view under a free name.
  if (holdsOnlyAnExport(aside, name, names_)) {
    setAside.letGo();
    removeAsideMarkerLast(aside, st);
    return std::nullopt;
  }
  std::string keptAs;
  const int err = keepUnderFreeName(exportFolder_, aside, name, keptAs);
  if (err != 0) {
    common::programLog("error:导出:原导出文件夹中有其他文件，已保留为 " + aside + ": " + systemErrorText(err));
    keptPrevious_ = aside;
    return std::nullopt;
  }
  setAside.markerMovedTo(keptAs);
  common::programLog("info:导出:原导出文件夹中有其他文件，已保留为 " + keptAs);
  keptPrevious_ = keptAs;
  return std::nullopt;
}

std::string keptPreviousExportMessage(const std::string& keptAs) {
  return "导出文件夹中原有的文件在加密过程中有变动，未删除，已保留在：\r\n" + keptAs;
}

namespace {

bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

DocumentCopy copyDocumentVerified(const std::string& source, const std::string& target,
                                  const std::function<void()>& atCopy) {
  auto failed = [](int e) { return DocumentCopy{DocumentCopy::Failed, systemErrorText(e), e}; };
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failed(errno);
  struct stat before;
  if (::fstat(in, &before) != 0 || !S_ISREG(before.st_mode)) {
    int e = S_ISDIR(before.st_mode) ? EISDIR : (errno ? errno : EINVAL);
    ::close(in);
    return failed(e);
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  if (atCopy) atCopy();
  const std::string temp = hiddenTempBeside(target);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return failed(e);
  }
  // The bytes pass through here once: what is written is what is hashed.
  common::Md5Context md5;
  common::Md5Init(md5);
  std::vector<char> buf(4 << 20);
  bool ok = true;
  int e = 0;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false, e = errno;
      break;
    }
    if (n == 0) break;
    common::Md5Update(md5, buf.data(), static_cast<size_t>(n));
    if (!common::writeAll(out, buf.data(), static_cast<size_t>(n))) {
      ok = false, e = errno;
      break;
    }
  }
  ::close(in);
  if (::close(out) != 0 && ok) ok = false, e = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return failed(e);
  }
  const common::Md5Digest copied = common::Md5Final(md5);
  // The source again by its name: the same file, untouched, and the bytes the copy holds.
  struct stat after;
  bool unchanged = ::stat(source.c_str(), &after) == 0 && sameFileUnchanged(before, after);
  if (unchanged) {
    try {
      unchanged = common::Md5OfFile(source) == copied;
    } catch (const std::exception&) {
      unchanged = false;
    }
    unchanged = unchanged && ::stat(source.c_str(), &after) == 0 && sameFileUnchanged(before, after);
  }
  if (!unchanged) {
    ::unlink(temp.c_str());
    return {DocumentCopy::SourceChanged, {}};
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    e = errno;
    ::unlink(temp.c_str());
    return failed(e);
  }
  return {};
}

std::string documentChangedMessage(const std::string& document) {
  return "标书文件在加密复制过程中被修改：\r\n" + document +
         "\r\n请关闭正在编辑该文件的程序，确认文件内容无误后重新加密！";
}

std::string bidPackageName(const std::string& orgName, const std::string& projectCode, const std::string& packageNo,
                           const common::LocalTime& time) {
  size_t longestExtension = 0;
  for (std::string_view extension : kPackageExtensions) longestExtension = std::max(longestExtension, extension.size());
  const size_t limit = kMaxFileNameBytes - longestExtension;
  const std::string package = "-" + projectCode + packageNo, stamp = "-" + common::formatPackageStamp(time);
  if (orgName.size() + package.size() + stamp.size() <= limit) return orgName + package + stamp;
  if (package.size() + stamp.size() <= limit)
    return std::string(utf8Prefix(orgName, limit - package.size() - stamp.size())) + package + stamp;
  return shortenedWithDigest(orgName + package, limit - stamp.size()) + stamp;
}

std::optional<std::string> md5Compare(const std::string& first, const std::string& second, const Md5Messages& m) {
  std::string a = common::GetFileHashMD5(first);
  if (a.empty()) return std::string(m.firstMissing);
  std::string b = common::GetFileHashMD5(second);
  if (b.empty()) return std::string(m.secondMissing);
  if (a != b) return std::string(m.differ);
  return std::nullopt;
}

std::optional<std::string> desRoundTrip(const std::string& plain, const std::string& encrypted,
                                        const std::string& check, const std::string& fileKey,
                                        const std::string& decryptKey, const RoundTripMessages& m,
                                        const std::function<void(int, int)>& progress) {
  try {
    if (!DesEncryptFile(plain, encrypted, fileKey, progress)) return std::string(m.encryptFailed);
  } catch (const std::exception& e) {
    return writeStop(e, m.encryptFailed, encrypted).message;
  } catch (...) {
    return std::string(m.encryptFailed);
  }
  try {
    if (!DesDecryptFile(encrypted, check, decryptKey, progress)) return std::string(m.decryptFailed);
  } catch (const std::exception& e) {
    return writeStop(e, m.decryptFailed, check).message;
  } catch (...) {
    return std::string(m.decryptFailed);
  }
  return md5Compare(plain, check, m.compare);
}

unsigned encryptionThreads() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

std::optional<std::string> desRoundTripVolumes(const std::vector<VolumeJob>& jobs, const std::string& fileKey,
                                               const std::string& decryptKey, const std::function<void(size_t)>& step,
                                               const EncryptProgress& progress) {
  std::vector<std::optional<std::string>> results(jobs.size());
  std::vector<std::uint64_t> sizes(jobs.size());
  std::uint64_t total = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st;
    sizes[i] = ::stat(jobs[i].plain.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    total += 2 * sizes[i];  // encrypted, then decrypted
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> done{0};
  std::mutex reportMutex;
  int lastReported = -1;
  auto report = [&](std::uint64_t bytes) {
    std::uint64_t d = done += bytes;
    if (!progress || total == 0) return;
    int pct = static_cast<int>(std::min<std::uint64_t>(100, d * 100 / total));
    std::lock_guard lock(reportMutex);
    if (pct > lastReported) progress(lastReported = pct, 100);
  };
  auto worker = [&] {
    for (;;) {
      size_t i = next++;
      if (i >= jobs.size()) return;
      // After a failure nothing later is started: its message could not be the first anyway
      // unless an earlier volume is still running, which finishes.
      if (failed.load()) return;
      if (step) {
        std::lock_guard lock(reportMutex);
        step(i);
      }
      int seen = 0;
      auto each = [&](int value, int) {
        // Each file reports 0..100; both passes of this volume add its size twice.
        int v = std::min(value, 100);
        if (v > seen) {
          report(sizes[i] * static_cast<std::uint64_t>(v - seen) / 100);
          seen = v;
        }
      };
      const VolumeJob& j = jobs[i];
      std::optional<std::string> r;
      try {
        if (!DesEncryptFile(j.plain, j.encrypted, fileKey, each)) r = j.messages.encryptFailed;
      } catch (const std::exception& e) {
        r = writeStop(e, j.messages.encryptFailed, j.encrypted).message;
      } catch (...) {
        r = j.messages.encryptFailed;
      }
      seen = 0;
      if (!r) {
        try {
          if (!DesDecryptFile(j.encrypted, j.check, decryptKey, each)) r = j.messages.decryptFailed;
        } catch (const std::exception& e) {
          r = writeStop(e, j.messages.decryptFailed, j.check).message;
        } catch (...) {
          r = j.messages.decryptFailed;
        }
      }
      if (!r) r = md5Compare(j.plain, j.check, j.messages.compare);
      if (r) {
        results[i] = r;
        failed = true;
      }
    }
  };
  unsigned n = std::min<unsigned>(encryptionThreads(), static_cast<unsigned>(std::max<size_t>(1, jobs.size())));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < n; ++t) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < jobs.size(); ++i)
    if (results[i]) return results[i];
  // A volume not started because a later one failed first cannot happen: volumes start in order.
  return std::nullopt;
}

}  // namespace quenby
