// Tree files: every kind round trip, the stored bytes read by Python's codec and XML parser as
// an outside reader, the reader's rules (text from "requestName", outline-only attributes,
// mandatory attributes) and the replace-by-rename write. Also the tree model itself.
#include "workspace/package/tree_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "common/text.h"
#include "support/testutil.h"
#include "workspace/package/outline_tree.h"

namespace fs = std::filesystem;
using namespace quenby;
using ::testing::HasSubstr;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

namespace {

// Every field set, with text a file must carry exactly: Chinese, markup, quotes, line breaks,
// a tab, and characters CP936 has no code for.
TRequest fullRecord(const std::string& tag) {
  TRequest r;
  r.requestName = "资格审查" + tag;
  r.requestId = "98" + tag;
  r.scoreRange = "0-5";
  // Carries markup, quotes, CR LF, a tab and two characters outside the basic plane, so one field
  // tests escaping and encoding together. The Python test expects the plane-two and emoji
  // characters to be stored as "&#x20000;" and "&#x1F600;" and still read back exactly.
  r.requestTitle = "<p class=\"x\">提供有效的营业执照 & 'copy'</p>\r\n\t第二行 𠀀 😀 ⓐ";
  r.bookMark = "/home/用户/标书/" + tag + ".pdf";
  r.actionType = "1";
  r.sealNeed = "0";
  r.importedFileType = "pdf;jpg";
  r.importedFileName = "GUID-" + tag + ".pdf";
  r.importedOriginalFileName = "营业执照 " + tag + ".pdf";
  r.fcrequestId = "2001";
  r.selectIndex = "3";
  r.bookMark_bj = "开始页码：1*结束页码：2*";
  // The '&' must be escaped to stay valid inside an attribute. Every kind writes requestPath, but
  // expectedBack restores it only for the outline, so only that reader takes it back.
  r.requestPath = "http://127.0.0.1/dev?x=1&port=30000";
  // needAttach and attachType are written only by the outline and only below the top level, so the
  // top part's values never reach the file.
  r.needAttach = 1;
  r.attachType = "type01";
  return r;
}

// Two top parts; the first with two items, one of which has a child of its own.
void buildTree(TreeModel& t) {
  // The node text differs from requestName on purpose: the reader takes a node's text from
  // requestName, and expectSameShape compares against that.
  TreeNode* a = t.add(nullptr, "part A (text differs)", std::make_unique<TRequest>(fullRecord("A")));
  a->setState(3);
  TreeNode* a1 = t.add(a, "item A1", std::make_unique<TRequest>(fullRecord("A1")));
  a1->setState(1);
  TreeNode* a2 = t.add(a, "item A2", std::make_unique<TRequest>(fullRecord("A2")));
  // Two different indexes catch a reader that swaps imageIndex and selectedIndex. The Python test
  // reads them back as "16" and "17".
  a2->setIndexes(16, 17);
  // A third level checks that writing and reading recurse below the children of a top part.
  t.add(a2, "deep", std::make_unique<TRequest>(fullRecord("A2x")))->setState(8);
  t.add(nullptr, "part B", std::make_unique<TRequest>(fullRecord("B")))->setState(4);
}

// What a reader of that kind gets back from the full record.
TRequest expectedBack(const TRequest& full, TreeFileKind kind, bool belowTop) {
  // Starts from an empty record and copies only the five fields every kind keeps, then each kind's
  // own set. Fields left default make the whole-record comparison fail if a reader takes more than
  // its kind stores.
  TRequest r;
  r.requestName = full.requestName;
  r.requestId = full.requestId;
  r.scoreRange = full.scoreRange;
  r.requestTitle = full.requestTitle;
  r.bookMark = full.bookMark;
  switch (kind) {
    case TreeFileKind::Outline:
      r.requestPath = full.requestPath;
      r.sealNeed = full.sealNeed;
      // belowTop is true for any node with a parent, so the top parts keep needAttach 0 and an
      // empty attachType even though fullRecord set them.
      if (belowTop) {
        r.needAttach = full.needAttach;
        r.attachType = full.attachType;
      }
      break;
    case TreeFileKind::Upload:
    case TreeFileKind::Seal:
      r.actionType = full.actionType;
      r.sealNeed = full.sealNeed;
      r.importedFileType = full.importedFileType;
      r.importedFileName = full.importedFileName;
      r.importedOriginalFileName = full.importedOriginalFileName;
      break;
    case TreeFileKind::Review:
      r.actionType = full.actionType;
      r.sealNeed = full.sealNeed;
      r.fcrequestId = full.fcrequestId;
      r.selectIndex = full.selectIndex;
      r.bookMark_bj = full.bookMark_bj;
      break;
  }
  return r;
}

// Recurses over both trees in step. The expected text is want's requestName, not want's text,
// because that is where the reader gets it.
void expectSameShape(const TreeNode& want, const TreeNode& got, TreeFileKind kind) {
  SCOPED_TRACE(want.request()->requestName);
  EXPECT_EQ(got.text(), want.request()->requestName);
  EXPECT_EQ(got.imageIndex(), want.imageIndex());
  EXPECT_EQ(got.selectedIndex(), want.selectedIndex());
  ASSERT_NE(got.request(), nullptr);
  EXPECT_EQ(*got.request(), expectedBack(*want.request(), kind, want.parent() != nullptr));
  // Asserting equal counts first keeps child(i) in range on the loaded side.
  ASSERT_EQ(got.count(), want.count());
  for (int i = 0; i < want.count(); ++i) expectSameShape(*want.child(i), *got.child(i), kind);
}

// One row per file kind: the root attributes and the extra item attributes in the order a writer
// of that kind emits them.
struct KindCase {
  TreeFileKind kind;
  const char* name;
  std::vector<std::string> rootAttrs;
  std::vector<std::string> extraItemAttrs;  // after the common set, top-level items
};

// Every item of every kind starts with these eight attributes in this order.
const std::vector<std::string> kCommon = {"text",      "imageIndex", "selectedIndex", "requestName",
                                          "requestId", "scoreRange", "requestTitle",  "bookMark"};

// Only the review root lacks state, and only the outline root has needAttachMent. The three other
// kinds also end their items with requestPath.
const KindCase kKinds[] = {
    {TreeFileKind::Outline, "outline", {"app", "state", "bidforId", "needAttachMent"}, {"requestPath", "sealNeed"}},
    {TreeFileKind::Upload,
     "upload",
     {"app", "state", "bidforId"},
     {"actionType", "sealNeed", "importedFileType", "importedFileName", "importedOriginalFileName", "requestPath"}},
    {TreeFileKind::Seal,
     "seal",
     {"app", "state", "bidforId"},
     {"actionType", "sealNeed", "importedFileType", "importedFileName", "importedOriginalFileName", "requestPath"}},
    {TreeFileKind::Review,
     "review",
     {"app", "bidforId"},
     {"actionType", "sealNeed", "fcrequestId", "selectIndex", "bookMark_bj", "requestPath"}},
};

// Python reads the file: the declaration line, the rest decoded as GBK, parsed by
// ElementTree; printed as nested [tag, [[name, value]...], [children]].
common::Json pythonReads(const fs::path& file) {
  // The script asserts the exact GBK declaration with CR LF, then strictly decodes the rest as
  // GBK. Any byte run that is not valid GBK raises, and the script exits non-zero.
  static const char* script = R"PY(
import json, sys, xml.etree.ElementTree as ET
raw = open(sys.argv[1], 'rb').read()
decl = b'<?xml version="1.0" encoding="GBK"?>\r\n'
assert raw.startswith(decl), raw[:60]
text = raw[len(decl):].decode('gbk')
def walk(e):
    return [e.tag, [[k, v] for k, v in e.attrib.items()], [walk(c) for c in e]]
print(json.dumps(walk(ET.fromstring(text))))
)PY";
  TempDir t;
  writeFile(t / "read.py", script);
  // Both paths are shell-quoted because the temporary folders may contain spaces or other special
  // characters.
  auto r = testutil::run("/usr/bin/python3 " + testutil::shellQuote((t / "read.py").string()) + " " +
                         testutil::shellQuote(file.string()));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return common::Json::parse(r.output);
}

// element[1] is the list of [name, value] pairs in the order Python reported them. Comparing whole
// lists therefore checks both the attribute set and the writing order.
std::vector<std::string> attrNames(const common::Json& element) {
  std::vector<std::string> names;
  for (const auto& a : element[1].items()) names.push_back(a[0].stringValue());
  return names;
}

// Returns "<missing>" so an absent attribute is told apart from one written as an empty string.
std::string attr(const common::Json& element, const std::string& name) {
  for (const auto& a : element[1].items())
    if (a[0].stringValue() == name) return a[1].stringValue();
  return "<missing>";
}

// state 3 and needAttachMent 1 are non-zero, so a reader falling back to its default of 0 would be
// caught. bidforId holds Chinese to exercise the root's encoding.
TreeFileRoot someRoot() {
  TreeFileRoot root;
  root.app = "/opt/quenby/Quenby";
  root.state = 3;
  root.bidforId = "BID-标段-7";
  root.needAttachMent = 1;
  return root;
}

}  // namespace

TEST(TreeFile, EveryKindRoundTripsWhatItsReaderTakesBack) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir t;
    TreeModel tree;
    buildTree(tree);
    saveTreeFile(t / "x.tree", tree, k.kind, someRoot());

    TreeModel back;
    back.add(nullptr, "left over")->setState(9);  // loading replaces what the tree held
    LoadedTreeFile f = loadTreeFile(t / "x.tree", k.kind, back);
    EXPECT_FALSE(f.nil);
    EXPECT_EQ(f.bidforId, "BID-标段-7");
    // The review root carries no state, so it loads as 0. Only the outline stores needAttachMent,
    // so the other kinds read 0.
    EXPECT_EQ(f.state, k.kind == TreeFileKind::Review ? 0 : 3);
    EXPECT_EQ(f.needAttachMent, k.kind == TreeFileKind::Outline ? 1 : 0);
    ASSERT_EQ(back.topCount(), tree.topCount());
    for (int i = 0; i < tree.topCount(); ++i) expectSameShape(*tree.top(i), *back.top(i), k.kind);
  }
}

TEST(TreeFile, PythonReadsTheStoredBytesWithTheAttributesInWritingOrder) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.name);
    TempDir t;
    TreeModel tree;
    buildTree(tree);
    saveTreeFile(t / "x.tree", tree, k.kind, someRoot());

    // The system code page on disk: Chinese as GBK bytes, no UTF-8 anywhere.
    std::string bytes = readFile(t / "x.tree");
    EXPECT_THAT(bytes, HasSubstr(common::utf8ToAnsi("资格审查A")));
    EXPECT_THAT(bytes, ::testing::Not(HasSubstr("资格审查")));
    EXPECT_THAT(bytes, HasSubstr("&#x20000;"));
    EXPECT_THAT(bytes, HasSubstr("&#x1F600;"));

    common::Json root = pythonReads(t / "x.tree");
    EXPECT_EQ(root[0].stringValue(), "tree2xml");
    EXPECT_EQ(attrNames(root), k.rootAttrs);
    EXPECT_EQ(attr(root, "app"), "/opt/quenby/Quenby");
    EXPECT_EQ(attr(root, "bidforId"), "BID-标段-7");
    EXPECT_EQ(attr(root, "state"), k.kind == TreeFileKind::Review ? "<missing>" : "3");
    EXPECT_EQ(attr(root, "needAttachMent"), k.kind == TreeFileKind::Outline ? "1" : "<missing>");

    // root[2] holds the children. The tree has two top parts, A and B.
    ASSERT_EQ(root[2].size(), 2u);
    const common::Json& a = root[2][0];
    EXPECT_EQ(a[0].stringValue(), "item");
    std::vector<std::string> want = kCommon;
    want.insert(want.end(), k.extraItemAttrs.begin(), k.extraItemAttrs.end());
    EXPECT_EQ(attrNames(a), want);
    EXPECT_EQ(attr(a, "text"), "part A (text differs)");
    EXPECT_EQ(attr(a, "imageIndex"), "3");
    EXPECT_EQ(attr(a, "requestTitle"), fullRecord("A").requestTitle);  // markup, CR LF, tab, 𠀀 😀 intact

    // Below the top level the outline adds the attachment pair.
    const common::Json& a2 = a[2][1];
    // a2 is item A2, the second child of part A. For the outline its attribute list is the
    // top-level list plus the attachment pair.
    if (k.kind == TreeFileKind::Outline) {
      want.push_back("needAttachment");
      want.push_back("attachmentType");
    }
    EXPECT_EQ(attrNames(a2), want);
    EXPECT_EQ(attr(a2, "imageIndex"), "16");
    EXPECT_EQ(attr(a2, "selectedIndex"), "17");
    EXPECT_EQ(attr(a2, "needAttachment"), k.kind == TreeFileKind::Outline ? "1" : "<missing>");
    // A2's single child is the deep node. Its requestName shows the third level was written.
    ASSERT_EQ(a2[2].size(), 1u);
    EXPECT_EQ(attr(a2[2][0], "requestName"), "资格审查A2x");
  }
}

TEST(TreeFile, AnEmptyFieldIsAnEmptyAttributeAndANodeWithoutRecordWritesEmptyFields) {
  TreeModel tree;
  tree.add(nullptr, "bare");
  // treeFileXml returns the element text without the declaration. A default root writes state "0"
  // with empty app and bidforId, and a node without a record writes every upload attribute as
  // empty.
  std::string xml = treeFileXml(tree, TreeFileKind::Upload, TreeFileRoot{});
  EXPECT_EQ(xml,
            "<tree2xml app=\"\" state=\"0\" bidforId=\"\"><item text=\"bare\" imageIndex=\"0\" selectedIndex=\"0\" "
            "requestName=\"\" requestId=\"\" scoreRange=\"\" requestTitle=\"\" bookMark=\"\" actionType=\"\" "
            "sealNeed=\"\" importedFileType=\"\" importedFileName=\"\" importedOriginalFileName=\"\" "
            "requestPath=\"\"/></tree2xml>");
}

TEST(TreeFile, ReaderRules) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n";
  struct Case {
    const char* name;
    TreeFileKind kind;
    std::string body;
    bool throws;
    bool nil;
    int nodes;
  };
  // throws means parseTreeFile raises TreeFileError. nil marks a document with no root element at
  // all. nodes counts every node, not only the top ones.
  const Case cases[] = {
      {"empty document", TreeFileKind::Outline, "", false, true, 0},
      {"declaration only", TreeFileKind::Outline, decl, false, true, 0},
      {"root without items", TreeFileKind::Outline, decl + "<tree2xml app=\"\" state=\"1\" bidforId=\"\"/>", false,
       false, 0},
      {"not well-formed", TreeFileKind::Outline, decl + "<tree2xml state=\"1\"><item>", true, false, 0},
      {"no state", TreeFileKind::Outline, decl + "<tree2xml app=\"\"/>", true, false, 0},
      {"state not a number", TreeFileKind::Upload, decl + "<tree2xml state=\"x\"/>", true, false, 0},
      {"review needs no state", TreeFileKind::Review, decl + "<tree2xml app=\"\"/>", false, false, 0},
      {"item without imageIndex", TreeFileKind::Seal,
       decl + "<tree2xml state=\"1\"><item selectedIndex=\"1\"/></tree2xml>", true, false, 0},
      {"item without selectedIndex", TreeFileKind::Review, decl + "<tree2xml><item imageIndex=\"1\"/></tree2xml>", true,
       false, 0},
      {"another root", TreeFileKind::Review, decl + "<other><item imageIndex=\"1\" selectedIndex=\"1\"/></other>", true,
       false, 0},
      {"optional attributes missing", TreeFileKind::Outline,
       decl + "<tree2xml state=\"1\"><item imageIndex=\"2\" selectedIndex=\"2\"><item imageIndex=\"0\" "
              "selectedIndex=\"0\"/></item></tree2xml>",
       false, false, 2},
      {"outline skips other elements at the top", TreeFileKind::Outline,
       decl + "<tree2xml state=\"1\"><note/><item imageIndex=\"2\" selectedIndex=\"2\"/></tree2xml>", false, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TreeModel t;
    if (c.throws) {
      EXPECT_THROW(parseTreeFile(c.body, c.kind, t), TreeFileError);
      // A failed parse leaves the model empty, so callers never see a half-built tree.
      EXPECT_TRUE(t.empty());
      continue;
    }
    LoadedTreeFile f = parseTreeFile(c.body, c.kind, t);
    EXPECT_EQ(f.nil, c.nil);
    EXPECT_EQ(static_cast<int>(t.size()), c.nodes);
  }
}

TEST(TreeFile, OutlineAttachmentFieldsAreReadOnlyBelowTheTopLevelAndOptionalNumbersDefaultToZero) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n"
      "<tree2xml state=\"1\" needAttachMent=\"yes\">"
      "<item text=\"shown\" imageIndex=\"2\" selectedIndex=\"2\" requestName=\"part\" needAttachment=\"1\" "
      "attachmentType=\"type01\">"
      "<item imageIndex=\"0\" selectedIndex=\"0\" requestName=\"a\" needAttachment=\"1\" attachmentType=\"t\"/>"
      "<item imageIndex=\"0\" selectedIndex=\"0\" requestName=\"b\" needAttachment=\"x\"/>"
      "</item></tree2xml>";
  TreeModel t;
  LoadedTreeFile f = parseTreeFile(body, TreeFileKind::Outline, t);
  // "yes" is not a number, so needAttachMent falls back to 0 instead of failing the load.
  EXPECT_EQ(f.needAttachMent, 0);
  TreeNode* part = t.top(0);
  // The item's text attribute "shown" is ignored; the text comes from requestName.
  EXPECT_EQ(part->text(), "part");
  // The top part wrote the attachment pair, but the outline reader ignores it at the top level.
  EXPECT_EQ(part->request()->needAttach, 0);
  EXPECT_EQ(part->request()->attachType, "");
  EXPECT_EQ(part->child(0)->request()->needAttach, 1);
  EXPECT_EQ(part->child(0)->request()->attachType, "t");
  // needAttachment "x" is not a number and defaults to 0.
  EXPECT_EQ(part->child(1)->request()->needAttach, 0);
}

TEST(TreeFile, ReaderAcceptsUtf8Files) {
  // An explicit UTF-8 declaration, no declaration, or a byte-order mark each make the reader
  // decode the body as UTF-8. The text then comes out unchanged.
  for (std::string decl : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "", "\xEF\xBB\xBF"}) {
    TreeModel t;
    parseTreeFile(decl +
                      "<tree2xml state=\"2\"><item imageIndex=\"1\" selectedIndex=\"1\" requestName=\"营业执照\"/>"
                      "</tree2xml>",
                  TreeFileKind::Upload, t);
    ASSERT_EQ(t.topCount(), 1);
    EXPECT_EQ(t.top(0)->text(), "营业执照");
  }
}

TEST(TreeFile, SavingReplacesTheFileByRenameAndAFailedSaveLeavesNothingBehind) {
  TempDir t;
  TreeModel tree;
  buildTree(tree);
  writeFile(t / "x.tree", "old");
  saveTreeFile(t / "x.tree", tree, TreeFileKind::Upload, someRoot());
  std::vector<std::string> names;
  // Only x.tree remains after the save, so the write leaves no temporary file next to it.
  for (const auto& e : fs::directory_iterator(t.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"x.tree"});

  // A folder where the file should be: the save fails and leaves the folder and no temporary.
  fs::create_directories(t / "busy.tree" / "inner");
  EXPECT_THROW(saveTreeFile(t / "busy.tree", tree, TreeFileKind::Upload, someRoot()), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(t / "busy.tree" / "inner"));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(t.path())) (void)e, ++entries;
  // Only x.tree and the busy.tree folder are left.
  EXPECT_EQ(entries, 2);
}

TEST(TreeFile, UnmappableCharactersBecomeReferencesOnlyWhereNeeded) {
  // ASCII passes through untouched. In "a😀b营" only the emoji becomes a reference, while 营 takes
  // its code page bytes.
  EXPECT_EQ(utf8ToAnsiXml("abc"), "abc");
  EXPECT_EQ(utf8ToAnsiXml("营业执照"), common::utf8ToAnsi("营业执照"));
  EXPECT_EQ(utf8ToAnsiXml("a😀b营"), "a&#x1F600;b" + common::utf8ToAnsi("营"));
  // A literal '?' stays '?'. Since the loop below starts at 0x80, a "?" from the system converter
  // there can only mean the character has no code.
  EXPECT_EQ(utf8ToAnsiXml("?"), "?");
  // Not UTF-8: as the system codec does.
  for (std::string bad : {std::string("a\xFF"
                                      "b\xE8\x90"),
                          std::string("\xC0\xAFx"), std::string("\xED\xA0\x80"),
                          std::string("\xE8"
                                      "abc")})
    EXPECT_EQ(utf8ToAnsiXml(bad), common::utf8ToAnsi(bad)) << bad;

  // Every character of the basic plane: the system converter's bytes where it has a code, a
  // reference where it has none.
  int referenced = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    // Lone surrogate code units are not characters and have no UTF-8 form, so they are skipped.
    if (cp >= 0xD800 && cp < 0xE000) continue;
    std::string ch = common::utf16ToUtf8(std::u16string(1, static_cast<char16_t>(cp)));
    std::string ansi = common::utf8ToAnsi(ch);
    std::string ours = utf8ToAnsiXml(ch);
    if (ansi == "?") {
      char ref[16];
      // References use uppercase hex with no leading zeros, matching the writer's form, for
      // example "&#x1F600;".
      std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(cp));
      ASSERT_EQ(ours, ref);
      ++referenced;
    } else {
      ASSERT_EQ(ours, ansi) << std::hex << static_cast<unsigned>(cp);
    }
  }
  // Makes sure the loop really exercised the reference path on many characters, not just a few.
  EXPECT_GT(referenced, 1000);
}

// ---- the classic outline's file in the data folder ----

class OutlineFile : public ::testing::Test {
 protected:
  TempDir program;
  OpenPackage package;
  MainWindowState w{package};
  // The second identity value names the file: the save lands at data/SUP0001-PKG-1.tree.
  void SetUp() override {
    package.setIdentity("PKG-1", "SUP0001-PKG-1", program / "data");
    fs::create_directories(program / "data");
  }
};

TEST_F(OutlineFile, SaveAndLoadRestoreTreeTagAndWindowFields) {
  buildTree(w.tv);
  // Tag is saved as the root state. With Tag 3 the load below reports encrypted; with Tag 1, in
  // the next test, it does not.
  w.tv.Tag = 3;
  w.gBidForId = "BID-9";
  w.gNeedAttatchMent = 1;
  SaveOutlineTree(w, "/opt/quenby/Quenby");
  ASSERT_TRUE(fs::exists(program / "data" / "SUP0001-PKG-1.tree"));

  // Encryption is cleared before loading, so package.encrypted() being true afterwards shows the
  // load itself set it from the file.
  MainWindowState back{package};
  package.setEncrypted(false);
  OutlineLoad l = LoadOutlineTree(back);
  EXPECT_FALSE(l.nil);
  EXPECT_TRUE(l.started);
  EXPECT_TRUE(l.encrypted);
  // attachmentEnabled follows the saved gNeedAttatchMent of 1.
  EXPECT_TRUE(l.attachmentEnabled);
  EXPECT_TRUE(package.encrypted());
  EXPECT_EQ(back.tv.Tag, 3);
  EXPECT_EQ(back.gBidForId, "BID-9");
  EXPECT_EQ(back.gNeedAttatchMent, 1);
  ASSERT_EQ(back.tv.topCount(), 2);
  for (int i = 0; i < 2; ++i) expectSameShape(*w.tv.top(i), *back.tv.top(i), TreeFileKind::Outline);
}

TEST_F(OutlineFile, AnEditedOutlineIsNotEncryptedAndAnEmptyFileIsNil) {
  w.tv.Tag = 1;
  SaveOutlineTree(w, "app");
  package.setEncrypted(false);
  MainWindowState back{package};
  OutlineLoad l = LoadOutlineTree(back);
  EXPECT_TRUE(l.started);
  EXPECT_FALSE(l.encrypted);
  EXPECT_FALSE(l.attachmentEnabled);
  EXPECT_FALSE(package.encrypted());
  EXPECT_TRUE(back.tv.empty());

  // An empty file loads as nil and still clears the node already in the tree.
  writeFile(program / "data" / "SUP0001-PKG-1.tree", "");
  back.tv.add(nullptr, "stale");
  l = LoadOutlineTree(back);
  EXPECT_TRUE(l.nil);
  EXPECT_TRUE(back.tv.empty());

  // A missing file throws TreeFileError, unlike an empty one, which loads as nil.
  fs::remove(program / "data" / "SUP0001-PKG-1.tree");
  EXPECT_THROW(LoadOutlineTree(back), TreeFileError);
}

// ---- the model ----

namespace {

// Logs each observer call as text, with "-" for a top-level parent or for no selection, so the
// whole sequence can be compared in one step.
struct Recorder : ITreeObserver {
  std::vector<std::string> events;
  void beginInsert(const TreeNode* p, int row) override {
    events.push_back("insert " + (p ? p->text() : std::string("-")) + " " + std::to_string(row));
  }
  void beginRemove(const TreeNode* p, int row) override {
    events.push_back("remove " + (p ? p->text() : std::string("-")) + " " + std::to_string(row));
  }
  void beginReset() override { events.push_back("reset"); }
  void nodeChanged(const TreeNode* n) override { events.push_back("changed " + n->text()); }
  void selectionChanged(const TreeNode* n) override { events.push_back("selected " + (n ? n->text() : "-")); }
};

}  // namespace

TEST(TreeModel, NodesOwnRecordsStateSetsBothIndexesAndTheViewHearsEveryChange) {
  TreeModel t;
  Recorder rec;
  t.setObserver(&rec);
  TreeNode* a = t.add(nullptr, "a", std::make_unique<TRequest>());
  TreeNode* a1 = t.add(a, "a1");
  TreeNode* a2 = t.add(a, "a2");
  TreeNode* b = t.add(nullptr, "b");
  // setState sets image and selected indexes together and emits one "changed" event.
  a2->setState(10);
  EXPECT_EQ(a2->imageIndex(), 10);
  EXPECT_EQ(a2->selectedIndex(), 10);
  EXPECT_EQ(a2->state(), 10);
  EXPECT_EQ(a2->level(), 1);
  EXPECT_EQ(a2->index(), 1);
  EXPECT_EQ(a2->parent(), a);
  EXPECT_EQ(b->parent(), nullptr);

  // Depth-first order, as the workspace walks a tree.
  std::vector<std::string> order;
  // first and next walk depth-first through the whole tree, children before the next sibling.
  for (TreeNode* n = t.first(); n; n = t.next(n)) order.push_back(n->text());
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "a2", "b"}));
  EXPECT_EQ(t.size(), 4u);

  t.select(a1);
  t.remove(a);  // the selection inside goes with it
  EXPECT_EQ(t.selected(), nullptr);
  EXPECT_EQ(t.topCount(), 1);
  // FreeNodeRequest drops the node's record but keeps the node, and the event list shows it emits
  // nothing.
  FreeNodeRequest(b);
  EXPECT_EQ(b->request(), nullptr);
  // Clearing emits a single reset event rather than one removal per node.
  t.clear();
  EXPECT_TRUE(t.empty());
  // Removing the selected branch first emits "selected -" and then "remove - 0".
  EXPECT_EQ(rec.events, (std::vector<std::string>{"insert - 0", "insert a 0", "insert a 1", "insert - 1", "changed a2",
                                                  "selected a1", "selected -", "remove - 0", "reset"}));
}

TEST(TreeModel, PreviewRecordTakesTheFirstFourteenFields) {
  TRequest r = fullRecord("P");
  // The check samples the first field and two later ones of the preview record.
  preview::TRequest p = preview::shortRecord(r);
  EXPECT_EQ(p.requestName, r.requestName);
  EXPECT_EQ(p.bookMark_bj, r.bookMark_bj);
  EXPECT_EQ(p.requestPath, r.requestPath);
}
