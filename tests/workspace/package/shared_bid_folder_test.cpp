// A bid folder that earlier builds gave two packages, split after the upgrade: the first owner
// keeps it, the other moves to its own folder with copies of what only it names, and a kill at
// any step is finished by the next call with the same outcome.
#include "workspace/package/shared_bid_folder.h"

#include <gtest/gtest.h>

#include <map>

#include "support/testutil.h"
#include "workspace/package/package_identity.h"
#include "workspace/package/tree_file.h"

namespace fs = std::filesystem;
using namespace quenby;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

void writeTreeNaming(const fs::path& file, const std::vector<std::string>& bookMarks) {
  TreeModel tree;
  auto part = std::make_unique<TRequest>();
  part->requestName = "资格审查";
  TreeNode* top = tree.add(nullptr, "资格审查", std::move(part));
  for (const std::string& b : bookMarks) {
    auto r = std::make_unique<TRequest>();
    r->requestName = "文件";
    r->bookMark = b;
    tree.add(top, "文件", std::move(r));
  }
  saveTreeFile(file, tree, TreeFileKind::Outline, {"/opt/quenby/Quenby", 1, "BF-1", 0});
}

std::vector<std::string> bookMarksOf(const fs::path& file) {
  TreeModel tree;
  loadTreeFile(file, TreeFileKind::Outline, tree);
  std::vector<std::string> out;
  tree.forEach([&](TreeNode& n) {
    if (n.request() && !n.request()->bookMark.empty()) out.push_back(n.request()->bookMark);
  });
  return out;
}

std::map<std::string, std::string> filesIn(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = readFile(e.path());
  return out;
}

// The text with the test's folder written as "@".
std::string within(std::string text, const TempDir& t) {
  const std::string root = t.path().string();
  for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "@");
  return text;
}

std::vector<std::string> within(std::vector<std::string> texts, const TempDir& t) {
  for (std::string& text : texts) text = within(text, t);
  return texts;
}

void setAge(const fs::path& file, int secondsAgo) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// A's two imports (listed, unassigned) and the deviation table; B's assigned document and the
// deviation table under the same fixed name, which B imported last.
struct SharedFolder {
  TempDir t;
  fs::path data = t / "data", root = t / "标书", shared = root / "项目(6)";
  const std::vector<PackageSharingFolder> sharing = {
      {"S-A", "项目甲（第6包）", "项目~aaaaaaaa(6)", false},
      {"S-B", "项目乙（第6包）", "项目~bbbbbbbb(6)", false},
  };
  fs::path folderOfB = root / "项目~bbbbbbbb(6)";

  explicit SharedFolder(bool aFirst = true) {
    writeFile(shared / "AAAA-1.pdf", "A的文件，加了水印");
    writeFile(shared / "AAAA-2.pdf", "A的另一个文件");
    writeFile(shared / "BBBB-1.pdf", "B的文件");
    writeFile(shared / "techDeviation.pdf", "B的偏离表");
    writeFile(shared / "报价说明.txt", "供应商自己的文件");
    setAge(shared / "AAAA-1.pdf", aFirst ? 300 : 100);
    setAge(shared / "AAAA-2.pdf", aFirst ? 290 : 90);
    setAge(shared / "BBBB-1.pdf", aFirst ? 200 : 250);
    setAge(shared / "techDeviation.pdf", 10);
    writeFile(data / "S-A.filelist",
              R"({"data":[{"caption":"导入标书文件...","subitems":"导入标书文件...","uptime":"","filemd5":""},)"
              R"({"caption":"资格证明.pdf","subitems":"AAAA-1.pdf","uptime":"","filemd5":"0123"},)"
              R"({"caption":"业绩.pdf","subitems":"AAAA-2.pdf","uptime":"","filemd5":"4567"}]})");
    writeTreeNaming(data / "S-A.tree", {(shared / "techDeviation.pdf").string()});
    writeTreeNaming(data / "S-B.tree", {(shared / "BBBB-1.pdf").string(), (shared / "techDeviation.pdf").string()});
  }
  std::optional<SharedFolderSplit> split(const std::function<void()>& hook = {}) {
    return splitSharedBidFolder(data, root, "项目(6)", sharing, hook);
  }
};

}  // namespace

TEST(SharedBidFolder, TheFirstOwnerKeepsItAndTheOtherMovesWithCopiesOfItsOwnDocuments) {
  SharedFolder f;
  const auto left = filesIn(f.shared);
  const std::string treeOfA = readFile(f.data / "S-A.tree");

  const auto split = f.split();
  ASSERT_TRUE(split);
  EXPECT_EQ(split->keeperName, "项目甲（第6包）");
  EXPECT_EQ(split->keeperToCheck, std::vector<std::string>{"techDeviation.pdf"});
  ASSERT_EQ(split->moves.size(), 1u);
  const SharedFolderSplit::Move& b = split->moves[0];
  EXPECT_EQ(b.to, f.folderOfB);
  EXPECT_EQ(b.copied, std::vector<std::string>{"BBBB-1.pdf"});
  EXPECT_EQ(b.leftBehind, std::vector<std::string>{"techDeviation.pdf"});

  // B's own document is copied, B's tree names it there; the table stays with A alone.
  EXPECT_EQ(filesIn(f.folderOfB), (std::map<std::string, std::string>{{"BBBB-1.pdf", "B的文件"}}));
  EXPECT_EQ(bookMarksOf(f.data / "S-B.tree"), (std::vector<std::string>{(f.folderOfB / "BBBB-1.pdf").string(),
                                                                        (f.folderOfB / "techDeviation.pdf").string()}));
  EXPECT_EQ(readFile(f.data / "S-A.tree"), treeOfA);
  EXPECT_EQ(filesIn(f.shared), left);

  // Each package now opens its own folder.
  const RecordedDocuments a = recordedDocumentsOf(f.data, "S-A"), bNow = recordedDocumentsOf(f.data, "S-B");
  EXPECT_TRUE(a.claim(f.shared));
  EXPECT_FALSE(a.claim(f.folderOfB));
  EXPECT_TRUE(bNow.claim(f.folderOfB));
  EXPECT_TRUE(bNow.namesIn(f.shared).empty());

  EXPECT_EQ(splitMessage(*split),
            "以前版本的本程序把下列项目（包）的投标文件放在了同一个投标文件夹“" + f.shared.string() +
                "”中。为免相互覆盖，现已将它们分开：\r\n\r\n“项目甲（第6包）”继续使用该文件夹。其中的“techDeviation."
                "pdf”其他项目也曾使用，内容可能是其他项目的，请在此项目中检查，不对时请重新导入或重新生成。\r\n\r\n“"
                "项目乙（第6包）”改用投标文件夹“" +
                f.folderOfB.string() +
                "”，只属于此项目的文件已复制到其中。“techDeviation.pdf”留在原文件夹中归“项目甲（第6包）”使用，此"
                "项目中的这些文件请重新导入或重新生成。\r\n\r\n原投标文件夹中的文件均未删除或改动。");

  // Until the supplier has been told, the same split is found again; then never.
  const auto again = f.split();
  ASSERT_TRUE(again);
  EXPECT_EQ(splitMessage(*again), splitMessage(*split));
  finishSplit(f.data, *split);
  EXPECT_FALSE(fs::exists(f.data / "S-B.foldermove"));
  EXPECT_EQ(f.split(), std::nullopt);
  EXPECT_EQ(filesIn(f.shared), left);
}

TEST(SharedBidFolder, WhoKeepsTheFolderAndWhenThereIsNothingToSplit) {
  {
    SCOPED_TRACE("B put its document there first");
    SharedFolder f(false);
    const auto split = f.split();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->keeperName, "项目乙（第6包）");
    ASSERT_EQ(split->moves.size(), 1u);
    EXPECT_EQ(split->moves[0].copied, (std::vector<std::string>{"AAAA-1.pdf", "AAAA-2.pdf"}));
    // A's list names its imports by their stored names alone: the copies are where it looks.
    EXPECT_TRUE(recordedDocumentsOf(f.data, "S-A").claim(f.root / "项目~aaaaaaaa(6)"));
  }
  {
    SCOPED_TRACE("one package's files name the folder");
    SharedFolder f;
    fs::remove(f.data / "S-B.tree");
    EXPECT_EQ(f.split(), std::nullopt);
  }
  {
    SCOPED_TRACE("B works in its own folder already");
    SharedFolder f;
    writeTreeNaming(f.data / "S-B.tree", {(f.folderOfB / "BBBB-1.pdf").string()});
    writeFile(f.folderOfB / "BBBB-1.pdf", "B的文件");
    EXPECT_EQ(f.split(), std::nullopt);
  }
  {
    SCOPED_TRACE("a link in the folder's place");
    SharedFolder f;
    fs::rename(f.shared, f.t / "elsewhere");
    fs::create_directory_symlink(f.t / "elsewhere", f.shared);
    EXPECT_EQ(f.split(), std::nullopt);
  }
}

// Killed after any step that changed a file: the next call finishes the same split, and
// nothing of the shared folder or of the first owner's files changed on the way.
TEST(SharedBidFolder, AKillAtAnyStepIsFinishedByTheNextOpening) {
  SharedFolder whole;
  const auto expected = whole.split();
  ASSERT_TRUE(expected);
  const auto finalB = filesIn(whole.folderOfB);
  struct Killed {};
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE(killAt);
    SharedFolder f;
    const auto left = filesIn(f.shared);
    const std::string treeOfA = readFile(f.data / "S-A.tree"), listOfA = readFile(f.data / "S-A.filelist");
    int steps = 0;
    bool killed = false;
    try {
      f.split([&] {
        if (++steps == killAt) throw Killed{};
      });
    } catch (const Killed&) {
      killed = true;
    }
    EXPECT_EQ(filesIn(f.shared), left);
    EXPECT_EQ(readFile(f.data / "S-A.tree"), treeOfA);
    EXPECT_EQ(readFile(f.data / "S-A.filelist"), listOfA);
    const auto split = f.split();
    ASSERT_TRUE(split);
    EXPECT_EQ(within(splitMessage(*split), f.t), within(splitMessage(*expected), whole.t));
    EXPECT_EQ(filesIn(f.folderOfB), finalB);
    EXPECT_EQ(within(bookMarksOf(f.data / "S-B.tree"), f.t), within(bookMarksOf(whole.data / "S-B.tree"), whole.t));
    finishSplit(f.data, *split);
    EXPECT_EQ(f.split(), std::nullopt);
    if (!killed) {
      EXPECT_GE(killAt, 4);  // the record, the folder, the copy, the tree
      break;
    }
  }
}

// A move's record that does not read whole is kept aside and named; the split is found anew
// from the tree files, and finishes as an undamaged one does.
TEST(SharedBidFolder, ADamagedMoveRecordIsKeptAsideAndTheSplitFoundAnew) {
  SharedFolder whole;
  const auto expected = whole.split();
  ASSERT_TRUE(expected);
  const std::string record = readFile(whole.data / "S-B.foldermove");
  const struct {
    const char* kind;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"empty", [](const fs::path& f) { writeFile(f, ""); }},
      {"cut short", [&](const fs::path& f) { writeFile(f, record.substr(0, record.size() / 2)); }},
      {"random bytes", [](const fs::path& f) { writeFile(f, std::string("\x8f\x01\xfe{\x00zz", 7)); }},
      {"a folder", [](const fs::path& f) { fs::create_directories(f / "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    SharedFolder f;
    const auto left = filesIn(f.shared);
    const fs::path file = f.data / "S-B.foldermove";
    c.damage(file);
    EXPECT_EQ(keepDamagedMoveRecord(f.data, "S-A"), std::nullopt);
    const auto said = keepDamagedMoveRecord(f.data, "S-B");
    ASSERT_TRUE(said);
    EXPECT_NE(said->find(file.string()), std::string::npos) << *said;
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    size_t kept = 0;
    for (const auto& e : fs::directory_iterator(f.data))
      if (e.path().filename().string().rfind("S-B.foldermove.damaged-", 0) == 0) ++kept;
    EXPECT_EQ(kept, 1u);
    const auto split = f.split();
    ASSERT_TRUE(split);
    EXPECT_EQ(within(splitMessage(*split), f.t), within(splitMessage(*expected), whole.t));
    EXPECT_EQ(filesIn(f.shared), left);
    finishSplit(f.data, *split);
    EXPECT_EQ(f.split(), std::nullopt);
  }
}
