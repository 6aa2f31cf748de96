// Completing and validating the key-information file: exact bytes against golden files made
// by Python (cp936, hashlib), refusals that leave the file as it was, and the validators.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "common/text.h"
#include "workspace/encryption/key_info_files.h"
#include "workspace/encryption/key_info_pieces.h"
#include "workspace/encryption/keyinfo_golden.h"
#include "workspace/encryption/volume_zip.h"

namespace fs = std::filesystem;
using namespace quenby;
using golden::put;

namespace {

// Fixture for the key-information tests: each test gets fresh des, undes and docs folders under a
// temporary directory, and the program clock held fixed so that written times match the golden
// bytes.
struct KeyInfo : testing::Test {
  testutil::TempDir t;
  fs::path des = t / "des", undes = t / "undes", docs = t / "docs";
  // Declared after the folders. Its destructor resets the program clock when the test object goes,
  // so no later test sees the fixed time.
  golden::FixedClock clock;
  void SetUp() override {
    fs::create_directories(des);
    fs::create_directories(undes);
    fs::create_directories(docs);
    // Every test starts from the frame's key-information text copied from the golden folder.
    // AppendKeyInfoFiles completes this same file in place.
    testutil::writeFile(des / "keyinfo.ini", golden::file("frame_text.ini"));
  }
  std::string keyinfo() const { return (des / "keyinfo.ini").string(); }
};

// Two classic packages are checked: 12 volumes with an offer file, and 1 volume without one.
TEST_F(KeyInfo, ClassicPackageMatchesTheGoldenFiles) {
  struct Case {
    int volumes;
    bool offer;
    const char* golden;
  };
  for (Case c : {Case{12, true, "keyinfo_classic_12.ini"}, Case{1, false, "keyinfo_classic_1.ini"}}) {
    SCOPED_TRACE(c.golden);
    // The previous round left a completed file, so the frame text is written again. Removing
    // offer.Encrypt keeps the 1-volume round from seeing the first round's offer file.
    testutil::writeFile(des / "keyinfo.ini", golden::file("frame_text.ini"));
    fs::remove(des / "offer.Encrypt");
    if (c.offer) put(des, "offer.Encrypt");
    put(des, "加密.标书文件");
    // Volumes after the first get EncryptedVolumeSuffix(i) for i from 1 to volumes-1. So 12
    // volumes are the base file plus ".01" through ".11".
    for (int i = 1; i < c.volumes; ++i) put(des, "加密.标书文件" + EncryptedVolumeSuffix(i));
    // put writes fixed content, so this hash, and the bytes that embed it, stay the same from run
    // to run.
    std::string bidHash = common::GetFileHashMD5(des / "加密.标书文件");
    ASSERT_TRUE(AppendKeyInfoFiles(golden::kBid, keyinfo(), golden::kVersion, c.volumes, des.string(), bidHash,
                                   golden::backupHash()));
    EXPECT_EQ(testutil::readFile(des / "keyinfo.ini"), golden::file(c.golden));
    EXPECT_TRUE(CheckKeyInfoFile(keyinfo()));
    // The file is stored in the ANSI code page and is converted to UTF-8 before parsing. The
    // volume list must have exactly as many entries as the count that was passed.
    auto doc = common::Json::parse(common::ansiToUtf8(testutil::readFile(des / "keyinfo.ini")));
    EXPECT_EQ(doc.find("files.bidfile.volumes")->size(), static_cast<size_t>(c.volumes));
  }
}

// The backup completion writes its own keyinfo.ini into the plain folder and only reads the
// frame's file.
TEST_F(KeyInfo, ClassicBackupNamesPlainFilesAndLeavesTheFramesFileAlone) {
  put(undes, "offer.txt");
  put(undes, "bid.zip");
  for (int i = 1; i < 12; ++i) put(undes, "bid" + VolumeSuffix(i));
  ASSERT_TRUE(AppendKeyInfoFilesBackup(golden::kBid, keyinfo(), golden::kVersion, 12, undes.string()));
  EXPECT_EQ(testutil::readFile(undes / "keyinfo.ini"), golden::file("keyinfo_backup_12.ini"));
  // The frame's file in des must still be byte for byte the original frame text.
  EXPECT_EQ(testutil::readFile(des / "keyinfo.ini"), golden::file("frame_text.ini"));
  EXPECT_TRUE(CheckKeyInfoFile((undes / "keyinfo.ini").string()));
}

TEST_F(KeyInfo, HostedPackageAndBackupMatchTheGoldenFiles) {
  struct Group {
    std::string key, title;
    int volumes;
    std::vector<OriginalFile> files;
  };
  // Writes a document with known content into docs and returns its path for an OriginalFile entry.
  auto doc = [&](const char* name) { return put(docs, name).string(); };
  // Four groups: one with two documents over three volumes, one single document, an attachment,
  // and a price table whose entry key and title differ from its group's.
  std::vector<Group> groups = {
      {"R100",
       "商务文件",
       3,
       {{"R101", HostedFileType::BidDocument, doc("商务响应.pdf"), "R100", "商务文件"},
        {"R102", HostedFileType::BidDocument, doc("资格证明.pdf"), "R100", "商务文件"}}},
      {"R200", "技术文件", 1, {{"R200", HostedFileType::BidDocument, doc("技术方案.pdf"), "R200", "技术文件"}}},
      {"attachment",
       "附件上传",
       1,
       {{"A1", HostedFileType::Attachment, doc("营业执照.jpg"), "attachment", "附件上传"}}},
      {"bidOpen", "电子报价", 1, {{"P1", HostedFileType::PriceTable, doc("price_tbylb.pdf"), "K1", "开标一览表"}}},
  };
  put(des, "price.Encrypt");
  put(des, "bookmark.Encrypt");
  std::vector<std::string> package, backup;
  for (const Group& g : groups) {
    // Each group has its first encrypted volume in des and a plain zip in undes. Further volumes
    // use the same suffix scheme as the classic package.
    put(des, g.key + ".加密.标书文件");
    put(undes, g.key + ".zip");
    for (int i = 1; i < g.volumes; ++i) {
      put(des, g.key + ".加密.标书文件" + EncryptedVolumeSuffix(i));
      put(undes, g.key + VolumeSuffix(i));
    }
    // One originals text serves both copies; the package and backup elements differ only in copy
    // kind and folder.
    std::string originals = OriginalFilesText(g.files);
    package.push_back(HostedGroupElement(KeyInfoCopy::Package, des.string(), g.key, g.volumes, originals, g.title));
    backup.push_back(HostedGroupElement(KeyInfoCopy::Backup, undes.string(), g.key, g.volumes, originals, g.title));
  }
  std::string info = HostedInfoMembers(des.string());
  // The backup is completed first, so it reads the frame text before the package call completes
  // that same file.
  ASSERT_TRUE(AppendKeyInfoFilesSaasBackup(golden::kBid, keyinfo(), (undes / "keyinfo.ini").string(),
                                           HostedMembersText(backup, info)));
  ASSERT_TRUE(AppendKeyInfoFilesSaas(golden::kBid, keyinfo(), golden::kVersion, HostedMembersText(package, info),
                                     golden::backupHash()));
  EXPECT_EQ(testutil::readFile(des / "keyinfo.ini"), golden::file("keyinfo_saas.ini"));
  EXPECT_EQ(testutil::readFile(undes / "keyinfo.ini"), golden::file("keyinfo_saas_backup.ini"));
  EXPECT_TRUE(CheckKeyInfoFileSaas(keyinfo()));
  EXPECT_TRUE(CheckKeyInfoFileSaas((undes / "keyinfo.ini").string()));
  EXPECT_FALSE(CheckKeyInfoFile(keyinfo()));  // no "bidfile" in a hosted file
}

TEST_F(KeyInfo, ARefusedCompletionLeavesTheFileAsItWas) {
  put(des, "加密.标书文件");
  // Only two volumes exist, so a request for three finds ".02" missing.
  put(des, "加密.标书文件.01");
  const std::string hash = golden::md5("x");
  struct Case {
    const char* name;
    std::string frame;  // the frame's file; empty: none
    std::string version;
    int volumes;
    std::string backupHash;
  };
  const std::string frame = golden::file("frame_text.ini");
  // Drops the last three bytes, the closing line, which leaves the object open.
  const std::string open = frame.substr(0, frame.size() - 3);
  for (const Case& c : {
           Case{"missing frame file", "", "3", 2, hash},
           Case{"frame without its closing line", open, "3", 2, hash},
           Case{"frame with a blank line after the brace", frame + "\r\n", "3", 2, hash},
           Case{"missing volume 加密.标书文件.02", frame, "3", 3, hash},
           Case{"no volumes", frame, "3", 0, hash},
           Case{"quote in the tender version", frame, "3\"", 2, hash},
           Case{"backslash in the tender version", frame, "3\\n", 2, hash},
           Case{"line break in the tender version", frame, "3\r\n4", 2, hash},
           Case{"empty backup hash", frame, "3", 2, ""},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove(des / "keyinfo.ini");
    // An empty frame leaves keyinfo.ini absent.
    if (!c.frame.empty()) testutil::writeFile(des / "keyinfo.ini", c.frame);
    std::string error;
    EXPECT_FALSE(
        AppendKeyInfoFiles(golden::kBid, keyinfo(), c.version, c.volumes, des.string(), hash, c.backupHash, &error));
    // Every refusal must also report its reason through the optional error out-parameter.
    EXPECT_FALSE(error.empty());
    if (c.frame.empty()) {
      EXPECT_FALSE(fs::exists(des / "keyinfo.ini"));
    } else {
      EXPECT_EQ(testutil::readFile(des / "keyinfo.ini"), c.frame);
    }
    // des holds the two volume files, plus keyinfo.ini when a frame was written. Any further entry
    // is a file the failed write left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(des), fs::directory_iterator()), c.frame.empty() ? 2 : 3)
        << "a temporary file was left behind";
  }
  // The backup variant writes nothing when the frame's file is missing.
  fs::remove(des / "keyinfo.ini");
  put(undes, "bid.zip");
  EXPECT_FALSE(AppendKeyInfoFilesBackup(golden::kBid, keyinfo(), "3", 1, undes.string()));
  EXPECT_FALSE(fs::exists(undes / "keyinfo.ini"));
}

TEST_F(KeyInfo, AFrameFileWithBareLineFeedsReadsAsItsLines) {
  // The frame is written with bare LF line breaks and no final break.
  testutil::writeFile(des / "keyinfo.ini", "{\n\"bidforId\":\n\"B-1\"\n}");
  put(des, "加密.标书文件");
  ASSERT_TRUE(AppendKeyInfoFiles("B-1", keyinfo(), "3", 1, des.string(), golden::md5("a"), golden::md5("b")));
  std::string text = testutil::readFile(des / "keyinfo.ini");
  // rfind(..., 0) == 0 is a starts-with test. The lines come back joined by CRLF, the closing
  // brace line is replaced, and the files member opens with a comma, beginning with bidForIdHash.
  EXPECT_EQ(text.rfind("{\r\n\"bidforId\":\r\n\"B-1\"\r\n,\"files\":{\"bidForIdHash\":\"", 0), 0u) << text;
  EXPECT_TRUE(CheckKeyInfoFile(keyinfo()));
}

TEST_F(KeyInfo, HostedValuesThatCannotStandUnescapedAreRefused) {
  put(des, "G.加密.标书文件");
  auto doc = put(docs, "a.pdf").string();
  // Three titles to refuse: one with double quotes, one with a backslash, one with a line feed.
  for (const char* title : {"商务\"文件\"", "C:\\文件", "换行\n标题"}) {
    SCOPED_TRACE(title);
    // The group element and the file entry each throw UnsafeValueError for the same title.
    EXPECT_THROW(HostedGroupElement(KeyInfoCopy::Package, des.string(), "G", 1, "", title), UnsafeValueError);
    EXPECT_THROW(OriginalFilesText({{"F1", HostedFileType::BidDocument, doc, "G", title}}), UnsafeValueError);
  }
  // A document that is not there gets no entry with an empty hash.
  EXPECT_THROW(OriginalFilesText({{"F1", HostedFileType::BidDocument, (docs / "gone.pdf").string(), "G", "g"}}),
               std::runtime_error);
  // Two volumes are asked for, but only G.加密.标书文件 exists, so the missing ".01" volume throws.
  EXPECT_THROW(HostedGroupElement(KeyInfoCopy::Package, des.string(), "G", 2, "", "g"), std::runtime_error);
}

TEST(KeyInfoCheck, Validators) {
  struct Case {
    const char* name;
    std::string text;  // UTF-8; "-" for no file
    bool classic, hosted;
  };
  // The frame part as the completion leaves it, with the files member just opened.
  const std::string head = "{\r\n\"bidforId\":\r\n\"B\"\r\n,\"files\":";
  for (const Case& c : {
           Case{"classic with one volume", head + "{\"bidfile\":{\"volumes\":[{\"filename\":\"加密.标书文件\"}]}}}\r\n",
                true, false},
           Case{"hosted with one group", head + "{\"saasFile\":[{\"requestId\": \"R\"}]}}\r\n", false, true},
           Case{"no volumes", head + "{\"bidfile\":{\"volumes\":[]}}}\r\n", false, false},
           Case{"volumes not a list", head + "{\"bidfile\":{\"volumes\":{}}}}\r\n", false, false},
           Case{"no groups", head + "{\"saasFile\":[]}}\r\n", false, false},
           Case{"no files member", "{\"bidforId\":\"B\"}\r\n", false, false},
           // A review-item name with a double quote written into "titile" breaks the text.
           Case{"quote in a title", head + "{\"saasFile\":[{\"titile\": \"\"A\"\"}]}}\r\n", false, false},
           Case{"frame part only, still open", "{\r\n\"bidforId\":\r\n\"B\"\r\n", false, false},
           Case{"empty file", "", false, false},
           Case{"no file", "-", false, false},
       }) {
    SCOPED_TRACE(c.name);
    testutil::TempDir t;
    auto p = t / "keyinfo.ini";
    // The text is converted to the ANSI code page as the real file is stored. "-" writes nothing.
    if (c.text != "-") testutil::writeFile(p, common::utf8ToAnsi(c.text));
    // Both validators see every text. From these cases, classic needs a non-empty bidfile.volumes
    // list and hosted a non-empty saasFile list.
    EXPECT_EQ(CheckKeyInfoFile(p.string()), c.classic);
    EXPECT_EQ(CheckKeyInfoFileSaas(p.string()), c.hosted);
  }
}

TEST(KeyInfoPieces, VolumeSuffixesFollowTheVolumeSetsNames) {
  struct Case {
    int i;
    const char* s;
    const char* t;
  };
  // Suffixes are zero-padded to two digits. 100 simply gets three digits.
  for (Case c : {Case{1, ".z01", ".01"}, Case{9, ".z09", ".09"}, Case{10, ".z10", ".10"}, Case{11, ".z11", ".11"},
                 Case{100, ".z100", ".100"}}) {
    EXPECT_EQ(VolumeSuffix(c.i), c.s);
    EXPECT_EQ(EncryptedVolumeSuffix(c.i), c.t);
    // The pipeline copies part i of "bid.zip" as "bid.zip" + s(i).
    EXPECT_EQ(VolumePartPath("/d/bid.zip", static_cast<unsigned>(c.i)), std::string("/d/bid.zip") + c.s);
  }
}

TEST(KeyInfoPieces, BidIdHashIsTheMd5OfTheAnsiBytesWithTheCopysDigits) {
  // The digest computed by iconv and the openssl command.
  auto r = testutil::run("printf '%s' '招标-2024-00120' | iconv -f utf-8 -t cp936 | openssl md5 -r");
  EXPECT_EQ(BidForIdHash("招标-2024-001", false), r.output.substr(0, 32));
  // The flag changes the appended digits, so the two copies get different hashes.
  EXPECT_NE(BidForIdHash("招标-2024-001", true), BidForIdHash("招标-2024-001", false));
}

}  // namespace
