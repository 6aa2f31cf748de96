#pragma once
// Every name the program gives a file or folder while it writes one of its own, made here and
// recognised here, and the cleanup of what a killed run left under them.
//
// The forms, and the only folders where a writer of ours makes them directly:
//   ".<name>.<8 hex>.tmp"      a file written whole, then renamed over <name> (temporaryBeside,
//                              writeFileAtomically, the file copies, the price and page files,
//                              and the PDF library's writer for the price tables): the bid,
//                              data, project-list backup and program folders. Hex is upper-case.
//   ".<name>.pdf.seal-XXXXXX"  a sealed or watermarked PDF being written (the software CA's
//                              sealer, mkstemp's six letters and digits): the bid folder
//   ".techDeviation.pdf.<8 hex>.old", ".bidDeviation.pdf.<8 hex>.old"
//                              a deviation table set aside while its replacement is imported:
//                              the bid folder
//   ".quenby-<12 hex>-<8 hex>.part"  an export subfolder being staged (a folder): the export
//                                    folder; a document import's copy being staged: the bid folder
//   ".quenby-<12 hex>-<8 hex>.old"   an export subfolder set aside while the staged one takes its
//                                    place: the export folder
//   ".<name>.<pid>-<n>.part"   a ZIP archive or member being written: only inside the
//                              encryption's own working folders, never a folder cleaned here
// Kept by the recovery of a damaged working file (core/damaged_file.h), never a leftover:
//   "<name>.damaged-<YYYYMMDDHHMMSS>"  the damaged file kept aside ("-2", "-3", ... after it):
//                              the data folder, and the program folder for its settings files
//   "<name>.recovering"        an empty file: the recovery of <name> is under way; it goes once
//                              the new file is in place: the data folder
// A name of the right form in any other folder, or of any other form, is a user's and stays.
//
// What a writer still works on is not touched: the writers hold an flock on what they write
// (a temporary file while its bytes are written, a staged folder for the whole run, a file or
// folder for as long as it is set aside), and the cleanup passes over an entry it cannot lock.
// Where the file system cannot tell (a lock that fails for another reason than being held), an
// entry must also be older than kLeftoverQuietPeriod. A temporary file or a staged folder is
// always left while it, or anything inside it, is younger than that: it covers the moments
// between its creation and its lock and between closing it and its rename, and a writer on
// another machine whose locks the share does not pass on. Only entries owned by the user who
// runs the cleanup are touched.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

// ".<name>.<8 hex>.tmp" in the target's folder; a long name keeps its first 200 bytes, cut
// between characters, so the temporary name still fits the file system's 255 bytes.
std::filesystem::path temporaryBeside(const std::filesystem::path& target);

// ".<name>.<pid>-<n>.part": unique in this process, for many archives and members at once.
std::string zipPartName(std::string_view name);

// ".<name>.<8 hex>.old" in the target's folder: the target renamed aside until its
// replacement is in place. A killed run's aside file goes back when the target is missing.
std::filesystem::path asideWhileReplaced(const std::filesystem::path& target);

// ".quenby-<12 hex>-": the hidden names of the folders where an entry is staged before it takes
// its name (an export subfolder, an imported document), and of an export subfolder replaced:
// short whatever the entry's name, and told apart from every other entry's.
std::string stagingFolderPrefix(std::string_view entryName);
// prefix + 8 hex + ".part" (staged) or ".old" (replaced).
std::string stagingFolderName(std::string_view entryName, bool replaced);

// The file inside an export subfolder set aside that names the subfolder (its prefix is only a
// digest), so that a start after a kill can put it back.
inline constexpr std::string_view kSetAsideSubfolderMarker = ".quenby-subfolder";

// The list an export subfolder carries (workspace/encryption/export_folder.h writes and reads
// it). Its second line holds the run's token after the subfolder's name: the marker of the
// subfolder it replaces names its successor by that token, which a remount keeps (an inode
// number it does not).
inline constexpr std::string_view kExportListFile = ".quenby-export.lst";
inline constexpr std::string_view kExportListHeader = "quenby export 1";
// A list larger than this is not one of ours: it is never read.
inline constexpr std::uintmax_t kLargestExportList = 4u << 20;
// A new token for a list: 16 upper-case hex digits.
std::string newExportListToken();
// The token of the list in `folder`: a regular file (not a link) within kLargestExportList of
// the list's form; nullopt for anything else, or a list written before it carried one.
std::optional<std::string> exportListToken(const std::filesystem::path& folder);

// Younger than this, a leftover may still be a writer's that holds no lock yet.
inline constexpr std::chrono::minutes kLeftoverQuietPeriod{10};

// A writer's lock on what it writes, released when the object goes. Move-only.
class WriterLock {
 public:
  WriterLock() = default;
  ~WriterLock();
  WriterLock(WriterLock&& other) noexcept;
  WriterLock& operator=(WriterLock&& other) noexcept;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

 private:
  friend WriterLock lockWhileStaged(const std::filesystem::path& folder);
  friend WriterLock lockWhileSetAside(const std::filesystem::path& entry);
  friend WriterLock markSubfolderSetAside(const std::filesystem::path& subfolder,
                                          const std::filesystem::path& successor);
  void release();

 public:
  // Holds a descriptor (a marker that could not be written holds none).
  bool held() const { return fd_ >= 0; }
  // Closes the descriptor and drops the lock, removing nothing: what it locked is about to be
  // removed whole, which a file system that hides a file unlinked while open (exfat-fuse's
  // ".fuse_hidden…", NFS's ".nfs…") would otherwise keep from going.
  void letGo();

  // The subfolder a marker lies in went to `folder` (put back under another name): the marker
  // is removed there on release.
  void markerMovedTo(const std::filesystem::path& folder);

 private:
  int fd_ = -1;
  std::filesystem::path marker_;  // removed on release while it is still there (same file)
};

// Locks a temporary file the writer has just created, for as long as the descriptor is open.
// Best effort: a file system without locks leaves the quiet period as the guard.
void lockWhileWritten(int fd);
// Locks a staged folder for the life of the object.
WriterLock lockWhileStaged(const std::filesystem::path& folder);
// Locks a file (or folder) before it is renamed aside; the lock follows it to the aside name.
WriterLock lockWhileSetAside(const std::filesystem::path& entry);
// Writes kSetAsideSubfolderMarker into an export subfolder about to be set aside for
// `successor` (the staged folder), holding it locked. It names the subfolder and the successor:
// by its list's token (exportListToken), or, a successor without one, by its inode, which the
// rename keeps but a remount does not. On release the marker goes when it is still in the
// subfolder (the subfolder stayed or came back); set aside and killed, it tells the next start
// which name to give back, and whether what stands under that name is the successor.
// Best effort: a subfolder that cannot take the file gets no marker (its aside then stays). An
// entry already there by that name is written over only when it is a marker of this subfolder
// that no commit holds (a kill left it); anything else keeps it and gives no marker.
WriterLock markSubfolderSetAside(const std::filesystem::path& subfolder, const std::filesystem::path& successor);

// The folder holds kSetAsideSubfolderMarker as a commit writes it for the subfolder named
// `subfolderName`: a regular file of one link, small, that reads as such a marker. Anything
// else by that name is not ours.
bool holdsSetAsideMarker(const std::filesystem::path& folder, std::string_view subfolderName);

// Removes an export subfolder set aside: all it holds, then its marker, then the folder, so a
// kill half-way leaves the marker that tells the next start the rest may go. `checked` as for
// removeTree. 0 or the first errno met.
int removeSetAsideMarkerLast(const std::filesystem::path& aside, const struct stat* checked = nullptr);

enum class LeftoverKind {
  None,           // not a name of ours
  TemporaryFile,  // a file that was being written: removed
  SealerFile,     // a PDF the sealer was writing: removed
  AsideFile,      // a file renamed aside: put back over a missing original, else removed
  StagedFolder,   // an export subfolder or an import's copy being staged: removed
  ReplacedEntry,  // an export subfolder set aside: put back when its name is free, removed
                  // once its successor is there (as its marker tells) or when it is empty,
                  // else left
};

// What the name is, by name alone, in whatever folder.
LeftoverKind leftoverKindOfName(std::string_view name);

// The folders the cleanup knows, each with the forms its writers make there.
enum class LeftoverFolder { Program, Data, ProjectListBackup, Bid, Export };

// The kind of the name in that folder: None for a form no writer of ours makes there.
LeftoverKind leftoverKindIn(LeftoverFolder folder, std::string_view name);

// An entry set aside that could not go back under its name: it stays under the aside name,
// hidden, until the supplier moves it; the caller says so, naming both.
struct NotPutBack {
  std::filesystem::path aside, original;
  bool nameTaken = false;  // something took the name meanwhile, else the file system refused
};

struct LeftoverCleanup {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> putBack;  // the original names they went back to
  // Recognised but left: locked by a writer, too young to tell, or (a subfolder set aside)
  // nothing tells its name, or another entry took it.
  std::vector<std::filesystem::path> left;
  std::vector<std::string> failures;   // for the log, names already escaped
  std::vector<NotPutBack> notPutBack;  // also among the failures
};

struct LeftoverHooks {
  // Tests: runs just before an entry is put back under `original`.
  std::function<void(const std::filesystem::path& original)> beforePutBack;
  // A staged folder its writer's run may still finish (an import's copy that a list names):
  // true leaves it. Asked only of one the cleanup would otherwise remove.
  std::function<bool(const std::filesystem::path& stagedFolder)> keepStaged;
};

// Removes what killed runs left directly in the folder (no subfolders are searched), as the
// kind says. A link is never followed nor removed, an entry of the wrong type (a folder named
// like one of our files) is left, and so is every other name. Putting back never replaces what
// stands under the original name. In the export folder a marker that a kill left inside the
// subfolder it names goes too. A missing folder has nothing to remove.
LeftoverCleanup removeLeftovers(const std::filesystem::path& folder, LeftoverFolder kind,
                                const LeftoverHooks& hooks = {});

// Before a file replaced with an aside (asideWhileReplaced) is written where it is missing: an
// aside of it that a killed run left, and no writer holds, goes back first (never over anything),
// so a new file never takes the place of one hidden and a later cleanup never takes the hidden
// one for replaced. nullopt when none is left aside; else the one that could not go back.
std::optional<NotPutBack> putBackSetAside(const std::filesystem::path& target);

}  // namespace quenby
