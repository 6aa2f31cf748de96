#pragma once
// The file work both encryption pipelines share, without any window: copies that never leave
// a half file under the final name, the export subfolder made afresh inside the chosen export
// folder only, the package name, the encrypt-decrypt-compare of single files and of a volume
// set (the volumes on all cores), and the zip-unzip-count of the two archives.
//
// A failing step gives (or throws as EncryptStop) the one message the pipeline shows.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "platform/temporary_names.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/encryption/export_folder.h"

namespace quenby {

// Progress of a long step: (position, maximum).
using EncryptProgress = std::function<void(int position, int maximum)>;

// The system's text for an errno value.
std::string systemErrorText(int error);

// Copies source to target, overwriting: the bytes go to a hidden temporary name beside the
// target and are renamed over it once complete. nullopt on success, else the system's text
// of the failed call (nothing left under either name), its errno in *errorNumber when given.
std::optional<std::string> copyFileOver(const std::string& source, const std::string& target,
                                        int* errorNumber = nullptr);

// The message of a write that failed with errno `error`: a full disk (or quota) is said as
// such, naming the file (diskFullMessage); anything else is `message` and the system's text.
std::string writeFailedMessage(std::string_view message, int error, const std::string& file);
// The stop for an exception of a step that writes `file`: a full disk names the file, anything
// else stops with `message` as it stands.
EncryptStop writeStop(const std::exception& e, const std::string& message, const std::string& file);

bool fileExists(const std::string& path);
// Makes the folder with its parents; false when it cannot.
bool makeFolder(const std::string& path);

// The export subfolder: exportFolder + "/" + the package name followed by the organisation
// name. The server's names may hold separators or "..": they are cleaned like any file name,
// and a name that is still not one plain entry (empty, ".", "..") throws EncryptStop.
// Long names are shortened (exportSubfolderName), never refused for their length.
std::string exportSubfolderPath(const std::string& exportFolder, const std::string& packageName,
                                const std::string& orgName);
// The subfolder's name within kMaxFileNameBytes: the package name (whole, as the server names
// the package, not cut to the bid folder's name) followed by the organisation name, when both
// fit and the organisation name is not empty. Otherwise the two are cut at a character
// boundary and followed by "~" and 8 hex digits of an MD5 of both names: the name then never
// equals the package's bid folder name (which is the package name alone, or cut), nor another
// package's export subfolder.
std::string exportSubfolderName(const std::string& packageName, const std::string& orgName);
inline constexpr const char* kExportNameInvalidMessage = "项目名称或单位名称不能用作导出文件夹名称，加密失败！";

// The export subfolder as a run fills it. The run writes into a hidden folder beside it; only
// a run that has made both packages puts that folder in place of the export subfolder (whose
// earlier contents go then, as a new run replaces them). A run that fails leaves the export
// folder as it found it: the hidden folder goes with this object.
class ExportStaging {
 public:
  // Only an entry directly below the export folder is ever used, never the export folder
  // itself. Throws EncryptStop when the subfolder is not such an entry or the hidden folder
  // cannot be made. `names`: what an earlier build's export (without a list) holds.
  ExportStaging(const std::string& exportFolder, const std::string& subfolder, ExportNames names = {});
  ~ExportStaging();
  ExportStaging(const ExportStaging&) = delete;
  ExportStaging& operator=(const ExportStaging&) = delete;

  // Where the run writes what ends up in the export subfolder.
  const std::string& folder() const { return staging_; }
  // The first of these file names that the export folder's file system refuses (exFAT and
  // network shares refuse ":", a tab and the like), tried in the staged folder; nullopt when it
  // takes them all. The constructor tries the subfolder's own name.
  std::optional<std::string> refusedName(const std::vector<std::string>& fileNames) const;
  // A write into the staged folder failed with `error`: the message when the cause is a name the
  // file system refuses (the staged folder is there, the name is not taken), else nullopt.
  std::optional<std::string> refusedNameMessage(const std::string& fileName, int error) const;
  // The staged folder, with the list of what it holds, becomes the export subfolder; what was
  // there is removed. Only an earlier export or an empty folder is replaced: a link, or a
  // folder that now holds anything else, throws EncryptStop (exportSubfolderTakenMessage), as
  // does a full disk (diskFullMessage), and the export folder stays as it was. nullopt on
  // success, else the system's text of the failed call, the export subfolder as it was.
  // Removes nothing of the export folder but what this commit set aside; what killed runs left
  // is the start-up cleanup's. A subfolder this user may not replace (another user's:
  // exportSubfolderOwnerRefusal), or one that cannot take the marker, is never set aside.
  // Killed at any step, the next start shows the earlier export or this one, even on a file
  // system that gives new inode numbers at every mount (the marker names the successor by its
  // list's token).
  std::optional<std::string> commit();
  // After a commit: the earlier subfolder had been given something else just before it was
  // set aside, so it was kept under this name (or, no free name found, its hidden one).
  const std::optional<std::string>& keptPrevious() const { return keptPrevious_; }

 private:
  std::string exportFolder_, subfolder_, staging_;
  ExportNames names_;
  WriterLock stagingLock_;  // keeps another user's start-up cleanup off the staged folder
  bool committed_ = false;
  std::optional<std::string> keptPrevious_;
};

// The export folder's file system refuses `name` (a file or the export subfolder's name).
std::string exportNameRefusedMessage(const std::string& exportFolder, const std::string& name);

// The success message's detail when the commit kept the earlier subfolder (keptPrevious).
std::string keptPreviousExportMessage(const std::string& keptAs);

// Copies a document the user may still have open in another program. Beyond copyFileOver, the
// copy is proved whole: the source keeps its inode, size and modification time across the
// copy, and the MD5 of the bytes written equals the MD5 of the source read again afterwards.
// `atCopy` (tests) runs once the source is open, before its bytes are read.
struct DocumentCopy {
  enum Outcome { Copied, Failed, SourceChanged } outcome = Copied;
  std::string error;    // Failed: the system's text
  int errorNumber = 0;  // Failed: its errno
};
DocumentCopy copyDocumentVerified(const std::string& source, const std::string& target,
                                  const std::function<void()>& atCopy = {});
// The run stops with this when a document changed while it was copied.
std::string documentChangedMessage(const std::string& document);

// orgName + "-" + projectCode + packageNo + "-" + "yyyymmdd.hhnnss", short enough that every
// file named after it (kPackageExtensions) is a folder entry: a long organisation name is cut
// at a character boundary, and should the project code and number not fit either, they are
// shortened as the export subfolder is; the time stamp always stays.
inline constexpr const char* kPackageExtensions[] = {".标书", ".备用标书"};
std::string bidPackageName(const std::string& orgName, const std::string& projectCode, const std::string& packageNo,
                           const common::LocalTime& time);

// The three messages of an MD5 comparison.
struct Md5Messages {
  const char* firstMissing;
  const char* secondMissing;
  const char* differ;
};
// nullopt when both MD5s are there and equal; else the message.
std::optional<std::string> md5Compare(const std::string& first, const std::string& second, const Md5Messages& m);

// Encrypt `plain` into `encrypted` with the file key, decrypt that into `check` with the
// decryption key, compare `plain` with `check`. A full disk gives diskFullMessage of the file
// that found no room.
struct RoundTripMessages {
  const char* encryptFailed;
  const char* decryptFailed;
  Md5Messages compare;
};
std::optional<std::string> desRoundTrip(const std::string& plain, const std::string& encrypted,
                                        const std::string& check, const std::string& fileKey,
                                        const std::string& decryptKey, const RoundTripMessages& m,
                                        const std::function<void(int, int)>& progress = {});

// A volume set to encrypt: volume 0 is the archive itself, volumes 1..n-1 its numbered parts.
struct VolumeJob {
  std::string plain;
  std::string encrypted;
  std::string check;
  RoundTripMessages messages;
};
// Runs every round trip, several at once, and gives the message of the first failing volume in
// volume order (as if they had run one after another), or nullopt. `step(i)` is told when
// volume i starts (to show its step text); progress is over all bytes.
std::optional<std::string> desRoundTripVolumes(const std::vector<VolumeJob>& jobs, const std::string& fileKey,
                                               const std::string& decryptKey, const std::function<void(size_t)>& step,
                                               const EncryptProgress& progress);

// Number of worker threads for the volumes (the cores, at least 1).
unsigned encryptionThreads();

}  // namespace quenby
