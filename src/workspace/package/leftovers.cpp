/*
 * Runs the shared leftover cleanup over the program's folders at start and over a package's bid
 * folder when it opens, and writes each outcome to the given log. For the bid folder, a keepStaged
 * hook asks StagedImports whether an import's staging folder must stay. Every one stays while the
 * package's own list cannot be read. Otherwise one stays when it holds a copy missing from the bid
 * folder that some list or upload tree in the data folder names. StagedImports reads those lists
 * lazily, once per cleanup, and reuses them for every later staging folder. Set-aside files that
 * could not go back are turned into user messages.
 */
#include "workspace/package/leftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/json.h"
#include "common/text.h"
#include "core/utils.h"
#include "platform/atomic_file.h"
#include "platform/temporary_names.h"
#include "workspace/package/project_list.h"
#include "workspace/package/tree_file.h"

namespace quenby {

namespace {

namespace fs = std::filesystem;

// A document list's bytes; nullopt when it is not a regular file or cannot be read.
std::optional<std::string> listBytes(const fs::path& file) {
  // lstat does not follow a symlink, so a link to a list counts as no list.
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return readWholeFile(file);
}

// The list reads as one: JSON with its rows; a hosted package's upload tree, a tree file.
bool readableList(const fs::path& file) {
  std::optional<std::string> bytes = listBytes(file);
  if (!bytes) return false;
  // An upload tree must parse as a tree file; any other list must be JSON whose "data" member is
  // an array.
  if (file.extension() == ".tree") {
    try {
      TreeModel tree;
      parseTreeFile(*bytes, TreeFileKind::Upload, tree);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  try {
    const common::Json list = common::Json::parse(common::ansiToUtf8(*bytes));
    const common::Json* rows = list.isObject() ? list.member("data") : nullptr;
    return rows && rows->isArray();
  } catch (const std::exception&) {
    return false;
  }
}

// What the bid folder's cleanup leaves of the imports' staging folders (see the header).
class StagedImports {
 public:
  StagedImports(fs::path bidFolder, fs::path dataFolder, fs::path fileList)
      : bidFolder_(std::move(bidFolder)), dataFolder_(std::move(dataFolder)), fileList_(std::move(fileList)) {}

  // keepAll_ is worked out at the first call only. An empty fileList means no list, so nothing is
  // kept wholesale; an unreadable one keeps every staging folder.
  bool keep(const fs::path& staged) {
    if (!keepAll_) keepAll_ = !fileList_.empty() && !readableList(fileList_);
    if (*keepAll_) return true;
    const std::string folderName = staged.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string stored = it->path().filename().string();
      // Hidden entries, and names whose staging prefix does not begin this folder's name, belong
      // to no import of this folder.
      if (stored.starts_with('.') || !folderName.starts_with(stagingFolderPrefix(stored))) continue;
      struct stat st;
      // The copy must be absent from the bid folder. A stored name already in place, or one whose
      // lstat fails other than with ENOENT, keeps nothing.
      if (::lstat((bidFolder_ / stored).c_str(), &st) == 0 || errno != ENOENT) continue;
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // An attachment's copy is any file; a PDF's was stamped before a list named it.
      if (common::asciiLower(it->path().extension().string()) == ".pdf" && !IsReadablePdfFile(it->path())) continue;
      // Any one qualifying entry keeps the whole folder; none makes the method return false.
      if (named(stored)) return true;
    }
    return false;
  }

 private:
  // A list names the stored name as a JSON string, a hosted upload tree as the value of an
  // item's "importedFileName": found so in a damaged one too. The stored names need no escaping.
  bool named(const std::string& stored) {
    // Lists and trees are read on the first lookup and reused. Damaged copies count too, so a name
    // survives its list's recovery.
    if (!lists_) {
      lists_.emplace();
      trees_.emplace();
      std::error_code ec;
      for (fs::directory_iterator it(dataFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const bool list = name.ends_with(".filelist") || name.find(".filelist.damaged-") != std::string::npos;
        const bool tree = name.ends_with(".tree") || name.find(".tree.damaged-") != std::string::npos;
        if (!list && !tree) continue;
        if (std::optional<std::string> bytes = listBytes(it->path()))
          (list ? *lists_ : *trees_).push_back(std::move(*bytes));
      }
    }
    // For a stored name a.pdf, lists are searched for "a.pdf" with its quotes and trees for
    // importedFileName="a.pdf".
    const std::string quoted = "\"" + stored + "\"";
    const std::string attribute = "importedFileName=" + quoted;
    return std::any_of(lists_->begin(), lists_->end(),
                       [&](const std::string& list) { return list.find(quoted) != std::string::npos; }) ||
           std::any_of(trees_->begin(), trees_->end(),
                       [&](const std::string& tree) { return tree.find(attribute) != std::string::npos; });
  }

  fs::path bidFolder_, dataFolder_, fileList_;
  std::optional<bool> keepAll_;
  std::optional<std::vector<std::string>> lists_, trees_;
};

// An empty folder, such as an export folder never chosen, does nothing. Otherwise every removal,
// put-back, skip and failure gets its own log line.
LeftoverCleanup removeFrom(const std::filesystem::path& folder, LeftoverFolder kind, const LeftoverLog& log,
                           const LeftoverHooks& hooks = {}) {
  if (folder.empty()) return {};
  LeftoverCleanup done = removeLeftovers(folder, kind, hooks);
  if (!log) return done;
  for (const auto& p : done.removed) log("info:removed what a run left: " + p.string());
  for (const auto& p : done.putBack) log("info:put back what a run had set aside: " + p.string());
  for (const auto& p : done.left) log("info:left as it is (in use, too young, or not known as ours): " + p.string());
  for (const auto& f : done.failures) log("error:" + f);
  return done;
}

}  // namespace

void removeLeftoversAtStart(const ProgramPaths& paths, const std::filesystem::path& exportFolder,
                            const LeftoverLog& log) {
  removeFrom(paths.programFolder, LeftoverFolder::Program, log);
  removeFrom(paths.dataFolder(), LeftoverFolder::Data, log);
  removeFrom(paths.dataFolder() / std::string(kProjectListBackupFolder), LeftoverFolder::ProjectListBackup, log);
  // Only an absolute export folder is cleaned, so an empty one is skipped.
  if (exportFolder.is_absolute()) removeFrom(exportFolder, LeftoverFolder::Export, log);
}

std::vector<std::string> removeLeftoversOfPackage(const std::filesystem::path& bidFolder,
                                                  const std::filesystem::path& dataFolder,
                                                  const std::filesystem::path& fileList, const LeftoverLog& log) {
  StagedImports imports(bidFolder, dataFolder, fileList);
  LeftoverHooks hooks;
  // The hook is called from removeLeftovers; any exception from reading lists or PDFs keeps the
  // folder rather than removing it.
  hooks.keepStaged = [&imports](const fs::path& staged) {
    try {
      return imports.keep(staged);
    } catch (const std::exception&) {
      return true;  // what cannot be told stays
    }
  };
  std::vector<std::string> messages;
  // Only the files that could not go back become messages; the rest went to the log only.
  for (const NotPutBack& kept : removeFrom(bidFolder, LeftoverFolder::Bid, log, hooks).notPutBack)
    messages.push_back(setAsideNotPutBackMessage(kept));
  return messages;
}

std::string setAsideNotPutBackMessage(const NotPutBack& kept) {
  // The message uses only the original's file name plus the full hidden path. The clause about the
  // name being taken is added only when nameTaken is set.
  const std::string name = kept.original.filename().string();
  return "上次替换“" + name + "”时程序被中断，替换前的文件未能放回原处" +
         (kept.nameTaken ? std::string("（该文件名已被另一个文件占用）") : std::string()) +
         "。原文件仍保留在（隐藏文件）：\r\n" + kept.aside.string() + "\r\n请将其改回原名“" + name +
         "”（原名已被占用时请先核对两者），再重新打开本项目。";
}

}  // namespace quenby
