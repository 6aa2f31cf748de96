// The program's recursive deletes never reach past the folder they looked at: another party
// (a user sharing the folder, or one watching for the set-aside name) swaps that folder for a
// link to a folder of its own between the look and the walk, and that folder keeps all it
// holds. Once with a hook that swaps at the very opening of the folder (open, openat and
// opendir are caught in this test program, so any way of walking is met), and once with a
// plain thread racing the delete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/temporary_names.h"
#include "support/testutil.h"
#include "workspace/encryption/encryption_steps.h"
#include "workspace/encryption/encryption_undo.h"
#include "workspace/encryption/export_folder.h"
#include "workspace/encryption/volume_folders.h"

namespace fs = std::filesystem;
using namespace quenby;

namespace {

// ---- the hook at the folder's opening ----

// The swap to make, at the `atOpening`-th opening of a folder whose last name `matches`.
struct Swap {
  std::function<bool(std::string_view name)> matches;
  int atOpening = 1;
  std::function<void(const fs::path& opened)> swap;
  int seen = 0;
};
std::atomic<Swap*> armed{nullptr};

std::string_view lastName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void openingFolder(int dirFd, const char* path) {
  Swap* s = armed.load();
  if (!s || !path || !s->matches(lastName(path)) || ++s->seen != s->atOpening) return;
  armed = nullptr;
  fs::path opened = std::string(path).substr(0, std::string_view(path).find_last_not_of('/') + 1);
  if (dirFd != AT_FDCWD && !opened.is_absolute())
    opened = fs::read_symlink("/proc/self/fd/" + std::to_string(dirFd)) / opened;
  s->swap(opened);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

DIR* opendir(const char* path) {
  static auto next = real<DIR* (*)(const char*)>("opendir");
  openingFolder(AT_FDCWD, path);
  return next(path);
}

int open(const char* path, int flags, ...) {
  static auto next = real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (flags & O_DIRECTORY) openingFolder(AT_FDCWD, path);
  return next(path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
  static auto next = real<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (flags & O_DIRECTORY) openingFolder(dirFd, path);
  return next(dirFd, path, flags, mode);
}

}  // extern "C"

namespace {

// ---- the deletes and the folders they are handed ----

struct DeleteCase {
  const char* name;
  // Lays the folders in `t` and gives the folder the delete will look at and walk (for the
  // commit, the export subfolder that it sets aside and then removes).
  std::function<fs::path(const fs::path& t)> lay;
  // The folder's name as the delete opens it, and at which opening the walk comes.
  std::function<bool(std::string_view name, const fs::path& laid)> isWalked;
  int walkOpening;
  std::function<void(const fs::path& t, const fs::path& laid)> remove;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

// A folder as a run leaves it, with many folders inside: each is a moment for a racer.
fs::path layBuildFolder(const fs::path& folder) {
  testutil::writeFile(folder / "a.zip", "volume");
  testutil::writeFile(folder / "标书" / "doc.pdf", "doc");
  for (int i = 0; i < 20; ++i) testutil::writeFile(folder / "inner" / ("d" + std::to_string(i)) / "b.pdf", "b");
  return folder;
}

bool sameName(std::string_view name, const fs::path& laid) { return name == laid.filename().string(); }

bool isSetAside(std::string_view name, const fs::path&) {
  return leftoverKindOfName(name) == LeftoverKind::ReplacedEntry;
}

const DeleteCase kDeletes[] = {
    {"DeleteFolderTree", [](const fs::path& t) { return layBuildFolder(t / "bid" / "volTest"); }, sameName, 1,
     [](const fs::path&, const fs::path& laid) { DeleteFolderTree(laid.string()); }},
    {"ClearFolderTree", [](const fs::path& t) { return layBuildFolder(t / "bid" / "undes"); }, sameName, 1,
     [](const fs::path&, const fs::path& laid) { ClearFolderTree(laid.string()); }},
    {"clearRunFolder",
     [](const fs::path& t) {
       testutil::writeFile(t / "bid" / "des" / "TempUnZipBs" / "x.pdf", "x");
       return layBuildFolder(t / "bid" / "des");
     },
     sameName, 1, [](const fs::path&, const fs::path& laid) { clearRunFolder(laid); }},
    {"removeLeftovers",
     [](const fs::path& t) {
       const fs::path staged = layBuildFolder(t / "export" / (stagingFolderPrefix("甲项目") + "1A2B3C4D.part"));
       testutil::setTimesBack(staged, 2 * kLeftoverQuietPeriod);
       return staged;
     },
     // Opened once to be locked, then walked.
     sameName, 2, [](const fs::path& t, const fs::path&) { removeLeftovers(t / "export", LeftoverFolder::Export); }},
    {"ExportStaging::commit",
     [](const fs::path& t) {
       const fs::path sub = t / "export" / "甲项目";
       testutil::writeFile(sub / "甲项目20240101.120000.标书", "earlier export");
       writeExportList(sub, "甲项目");
       return sub;
     },
     // The set-aside subfolder is read once to see it holds only the earlier export, then removed.
     isSetAside, 2,
     [](const fs::path& t, const fs::path& laid) {
       ExportStaging staging((t / "export").string(), laid.string());
       testutil::writeFile(fs::path(staging.folder()) / "甲项目20240102.120000.标书", "new export");
       staging.commit();
     }},
};

class LinkSwap : public ::testing::TestWithParam<DeleteCase> {
 protected:
  void SetUp() override {
    testutil::writeFile(victim / "mine.pdf", "the supplier's own");
    testutil::writeFile(victim / "sub" / "notes.txt", "notes");
    victimBefore = testutil::folderSnapshot(victim);
  }

  // The folder goes elsewhere and a link to the victim takes its name.
  void swapForLink(const fs::path& folder) {
    const std::string moved = folder.string() + "-moved";
    if (::rename(folder.c_str(), moved.c_str()) != 0 || ::symlink(victim.c_str(), folder.c_str()) != 0)
      ADD_FAILURE() << "cannot swap " << folder;
  }

  // A delete may refuse (the commit, when what it set aside is no longer an export): only the
  // victim counts here.
  void removeRefusalsAside(const DeleteCase& c, const fs::path& laid) {
    try {
      c.remove(t.path(), laid);
    } catch (const std::exception&) {
    }
  }

  testutil::TempDir t;
  const fs::path victim = t / "victim";
  std::map<std::string, std::string> victimBefore;
};

INSTANTIATE_TEST_SUITE_P(Deletes, LinkSwap, ::testing::ValuesIn(kDeletes), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST_P(LinkSwap, AtTheOpeningOfTheFolderLeavesTheLinkedFolderWhole) {
  const DeleteCase& c = GetParam();
  const fs::path laid = c.lay(t.path());
  Swap swap{[&](std::string_view name) { return c.isWalked(name, laid); }, c.walkOpening,
            [&](const fs::path& opened) { swapForLink(opened); }};
  armed = &swap;
  removeRefusalsAside(c, laid);
  armed = nullptr;
  ASSERT_EQ(swap.seen, c.walkOpening) << "the folder was not opened where the test swaps it";
  EXPECT_EQ(testutil::folderSnapshot(victim), victimBefore);
}

// A thread swaps the folder, and the folders in it, back and forth for links while the delete
// runs; every try leaves the victim whole. The thread finds the folders by their names, as one
// watching them would.
TEST_P(LinkSwap, ByARacingThreadLeavesTheLinkedFolderWhole) {
  const DeleteCase& c = GetParam();
  for (int attempt = 0; attempt < 100; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const fs::path laid = c.lay(t.path());
    const fs::path watched[] = {laid.parent_path(), laid, laid / "inner"};
    std::atomic<bool> done{false};
    std::thread racer([&] {
      while (!done) {
        std::error_code ec;
        for (const fs::path& folder : watched)
          for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path p = it->path();
            if ((folder == watched[0] && !c.isWalked(p.filename().string(), laid)) || p.string().ends_with("-moved") ||
                !it->is_directory(ec) || it->is_symlink(ec))
              continue;
            const fs::path moved = p.string() + "-moved";
            if (::rename(p.c_str(), moved.c_str()) != 0) continue;
            ::symlink(victim.c_str(), p.c_str());
            std::this_thread::yield();
            ::unlink(p.c_str());
            ::rename(moved.c_str(), p.c_str());
          }
      }
    });
    removeRefusalsAside(c, laid);
    done = true;
    racer.join();
    ASSERT_EQ(testutil::folderSnapshot(victim), victimBefore);
    for (const char* folder : {"bid", "export"}) fs::remove_all(t / folder);
  }
}

}  // namespace

namespace {

// Not a link but a real folder takes the set-aside name: one that another party may rename in a
// shared export folder (the supplier's other export there, whose files that party could not
// remove itself). The commit removes only the folder it set aside, and the other keeps all it
// holds wherever it now stands.
TEST(FolderSwap, ACommitLeavesAFolderRenamedInPlaceOfItsAsideWhole) {
  testutil::TempDir t;
  const fs::path sub = t / "export" / "甲项目";
  testutil::writeFile(sub / "甲项目20240101.120000.标书", "earlier export");
  writeExportList(sub, "甲项目");
  const fs::path other = t / "export" / "乙项目";
  testutil::writeFile(other / "乙项目20240101.120000.标书", "the other package's export");
  writeExportList(other, "乙项目");
  const auto otherBefore = testutil::folderSnapshot(other);
  fs::path standsAt;
  Swap swap{[](std::string_view name) { return isSetAside(name, {}); }, 2,
            [&](const fs::path& opened) {
              const std::string moved = opened.string() + "-moved";
              if (::rename(opened.c_str(), moved.c_str()) != 0 || ::rename(other.c_str(), opened.c_str()) != 0)
                ADD_FAILURE() << "cannot swap " << opened;
              standsAt = opened;
            }};
  armed = &swap;
  try {
    ExportStaging staging((t / "export").string(), sub.string());
    testutil::writeFile(fs::path(staging.folder()) / "甲项目20240102.120000.标书", "new export");
    staging.commit();
  } catch (const std::exception&) {
  }
  armed = nullptr;
  ASSERT_EQ(swap.seen, 2) << "the aside was not opened where the test swaps it";
  EXPECT_EQ(testutil::folderSnapshot(standsAt), otherBefore);
}

// The same within a run's folder: a folder in it swapped for another real folder between the
// look and the walk; the walk empties only what it looked at.
TEST(FolderSwap, ClearingARunFolderLeavesAFolderRenamedInPlaceOfOneInItWhole) {
  const std::pair<const char*, std::function<void(const fs::path&)>> clears[] = {
      {"ClearFolderTree", [](const fs::path& laid) { ClearFolderTree(laid.string()); }},
      {"clearRunFolder", [](const fs::path& laid) { clearRunFolder(laid); }},
  };
  for (const auto& [what, clear] : clears) {
    SCOPED_TRACE(what);
    testutil::TempDir t;
    const fs::path laid = t / "bid" / "des";
    testutil::writeFile(laid / "TempUnZipBs" / "x.pdf", "x");
    const fs::path other = t / "bid" / "kept";
    testutil::writeFile(other / "mine.pdf", "the supplier's own");
    const auto otherBefore = testutil::folderSnapshot(other);
    fs::path standsAt;
    Swap swap{[](std::string_view name) { return name == "TempUnZipBs"; }, 1,
              [&](const fs::path& opened) {
                const std::string moved = opened.string() + "-moved";
                if (::rename(opened.c_str(), moved.c_str()) != 0 || ::rename(other.c_str(), opened.c_str()) != 0)
                  ADD_FAILURE() << "cannot swap " << opened;
                standsAt = opened;
              }};
    armed = &swap;
    clear(laid);
    armed = nullptr;
    ASSERT_EQ(swap.seen, 1) << "the folder was not opened where the test swaps it";
    EXPECT_EQ(testutil::folderSnapshot(standsAt), otherBefore);
  }
}

}  // namespace
