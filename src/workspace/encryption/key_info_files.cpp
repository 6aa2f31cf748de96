/*
 * Completes key-info files by appending a "files" member to a JSON frame read from disk. complete
 * reads the frame, strips its closing "}\r\n", builds the member through a callback, adds an
 * encryptedTime and the closing braces, and writes the result atomically. Any exception becomes
 * false with a logged reason. The four Append variants differ only in what the member holds, and
 * the Check functions parse a written file back. The Hosted helpers build the saasFile text that
 * the SaaS variants take as membersText.
 */
#include "workspace/encryption/key_info_files.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "common/datetime.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/text.h"
#include "platform/atomic_file.h"
#include "workspace/encryption/key_info_pieces.h"
#include "workspace/package/string_list_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// Joins folder and file name into one path string.
std::string in(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// The frame's text without its closing "}" and line break: the object stays open for "files".
std::string openFrameText(const std::string& sourcePath) {
  std::optional<std::string> text = ReadStringListBytes(sourcePath);
  if (!text) throw std::runtime_error("密钥信息文件不存在：" + sourcePath);
  // The frame must end exactly in "}\r\n". Cutting those three bytes leaves the object open:
  // "{\"a\":1}\r\n" becomes "{\"a\":1".
  if (text->size() < 3 || text->compare(text->size() - 3, 3, "}\r\n") != 0)
    throw std::runtime_error("密钥信息文件不以“}”结束：" + sourcePath);
  text->resize(text->size() - 3);
  return *text;
}

// Two closing braces: one closes "files", the other the frame object reopened by openFrameText.
std::string closing() { return ",\"encryptedTime\":\"" + common::formatChinese(common::localNow()) + "\"}}"; }

// Builds the "files" member and writes frame text + member + CR LF; false with the reason on
// any failure, the destination untouched.
bool complete(const char* routine, const std::string& sourcePath, const std::string& destinationPath,
              const std::function<std::string()>& filesMember, std::string* error) {
  // Every failure, including the callback's validation throws, is caught here. The destination is
  // written only as the last step, so it is untouched on failure, and error may be null.
  try {
    std::string frame = openFrameText(sourcePath);
    std::string member = filesMember() + closing();
    // Only the appended member is converted to ANSI; the frame's bytes are written back as read.
    writeFileAtomically(destinationPath, frame + common::utf8ToAnsi(member) + "\r\n");
    return true;
  } catch (const std::exception& e) {
    common::programLog(std::string("error: ") + routine + ": " + e.what());
    if (error) *error = e.what();
    return false;
  }
}

void needVolumes(int volumeCount) {
  // At least one volume: the first always exists, and the loops add volumes 1 to volumeCount - 1.
  if (volumeCount < 1) throw std::invalid_argument("分卷数不正确：" + std::to_string(volumeCount));
}

const std::string& hash(const std::string& value, const char* what) {
  // An empty hash is refused before RawValue sees it; what names the value in the message.
  if (value.empty()) throw std::invalid_argument(std::string(what) + "为空");
  return RawValue(value, what);
}

// The trailing comma is there because "bidfile" always follows.
const char* kKeyinfoPiece = "\"keyinfo\":{\"filename\":\"keyinfo.Encrypt\",\"originalFilename\":\"keyinfo.txt\"},";

std::string offerPiece(bool exists) {
  // With no offer file, the member is an empty object rather than absent.
  return exists ? "\"offerInfo\":{\"filename\":\"offer.Encrypt\",\"originalFilename\":\"offer.txt\"},"
                : "\"offerInfo\":{},";
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  // An error while checking counts as absent.
  return fs::exists(path, ec);
}

// Missing, unreadable or unparsable files all give nullopt; the file's ANSI text is converted to
// UTF-8 before parsing.
std::optional<common::Json> parseFile(const std::string& path) {
  try {
    std::optional<std::string> raw = readWholeFile(path);
    if (!raw) return std::nullopt;
    return common::Json::parse(common::ansiToUtf8(*raw));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool nonEmptyArray(const common::Json& doc, const char* path) {
  const common::Json* v = doc.find(path);
  // True only for an array with at least one element.
  return v && v->isArray() && v->size() >= 1;
}

}  // namespace

bool AppendKeyInfoFiles(const std::string& bidForId, const std::string& keyInfoPath, const std::string& tenderVersion,
                        int volumeCount, const std::string& packageFolder, const std::string& encryptedBidHash,
                        const std::string& backupHash, std::string* error) {
  // Reads and rewrites the same file. The first volume's hash is the one given; each further
  // volume is hashed from its file in packageFolder. Example: volumeCount 3 adds volumes 1 and 2,
  // named "加密.标书文件" with EncryptedVolumeSuffix(1) and (2).
  return complete(
      "AppendKeyInfoFiles", keyInfoPath, keyInfoPath,
      [&] {
        needVolumes(volumeCount);
        const std::string& bidHash = hash(encryptedBidHash, "加密标书文件的Hash值");
        const std::string& original = hash(backupHash, "备用标书的Hash值");
        std::string s = ",\"files\":{\"bidForIdHash\":\"" + BidForIdHash(bidForId, false) + "\",\"tenderVersion\":\"" +
                        RawValue(tenderVersion, "招标文件版本") + "\",\"originalBidfileHash\":\"" + original + "\",";
        s += offerPiece(fileExists(in(packageFolder, "offer.Encrypt")));
        s += kKeyinfoPiece;
        s += "\"bidfile\":{\"volumes\":[{\"filename\":\"加密.标书文件\",\"originalFilename\":\"bid.zip\",\"hash\":\"" +
             bidHash + "\"}";
        for (int i = 1; i < volumeCount; ++i) {
          std::string encrypted = "加密.标书文件" + EncryptedVolumeSuffix(i);
          s += ",{\"filename\":\"" + encrypted + "\",\"originalFilename\":\"bid" + VolumeSuffix(i) + "\",\"hash\":\"" +
               FileHash(in(packageFolder, encrypted)) + "\"}";
        }
        // The bid file's hash and the backup's hash are repeated at the bidfile level.
        s += "],\"hash\":\"" + bidHash + "\",\"originalBidfileHash\":\"" + original +
             "\",\"originalFilename\":\"bid.zip\"}";
        return s;
      },
      error);
}

bool AppendKeyInfoFilesBackup(const std::string& bidForId, const std::string& sourcePath,
                              const std::string& tenderVersion, int volumeCount, const std::string& plainFolder,
                              std::string* error) {
  // Reads sourcePath and writes "keyinfo.ini" into plainFolder. Every hash is computed from the
  // plain files there, and no originalBidfileHash is written.
  return complete(
      "AppendKeyInfoFilesBackup", sourcePath, in(plainFolder, "keyinfo.ini"),
      [&] {
        needVolumes(volumeCount);
        std::string s = ",\"files\":{\"bidForIdHash\":\"" + BidForIdHash(bidForId, true) + "\",\"tenderVersion\":\"" +
                        RawValue(tenderVersion, "招标文件版本") + "\",";
        s += offerPiece(fileExists(in(plainFolder, "offer.txt")));
        s += kKeyinfoPiece;
        s += "\"bidfile\":{\"volumes\":[{\"filename\":\"bid.zip\",\"originalFilename\":\"bid.zip\",\"hash\":\"" +
             FileHash(in(plainFolder, "bid.zip")) + "\"}";
        for (int i = 1; i < volumeCount; ++i) {
          std::string name = "bid" + VolumeSuffix(i);
          s += ",{\"filename\":\"" + name + "\",\"originalFilename\":\"" + name + "\",\"hash\":\"" +
               FileHash(in(plainFolder, name)) + "\"}";
        }
        s += "],\"originalFilename\":\"bid.zip\"}";
        return s;
      },
      error);
}

bool AppendKeyInfoFilesSaas(const std::string& bidForId, const std::string& keyInfoPath,
                            const std::string& tenderVersion, const std::string& membersText,
                            const std::string& backupHash, std::string* error) {
  // membersText follows the comma directly, so it must begin with a member such as
  // HostedMembersText's "saasFile".
  return complete(
      "AppendKeyInfoFilesSaas", keyInfoPath, keyInfoPath,
      [&] {
        return ",\"files\":{\"bidForIdHash\":\"" + BidForIdHash(bidForId, false) + "\",\"tenderVersion\":\"" +
               RawValue(tenderVersion, "招标文件版本") + "\",\"originalBidfileHash\":\"" +
               hash(backupHash, "备用标书的Hash值") + "\"," + membersText;
      },
      error);
}

bool AppendKeyInfoFilesSaasBackup(const std::string& bidForId, const std::string& sourcePath,
                                  const std::string& destinationPath, const std::string& membersText,
                                  std::string* error) {
  // Carries only the bidForIdHash and the members; there is no tender version and no backup hash.
  return complete(
      "AppendKeyInfoFilesSaasBackup", sourcePath, destinationPath,
      [&] { return ",\"files\":{\"bidForIdHash\":\"" + BidForIdHash(bidForId, true) + "\"," + membersText; }, error);
}

bool CheckKeyInfoFile(const std::string& path) {
  std::optional<common::Json> doc = parseFile(path);
  // Valid only when files.bidfile exists and its volumes form a non-empty array.
  return doc && doc->has("files.bidfile") && nonEmptyArray(*doc, "files.bidfile.volumes");
}

bool CheckKeyInfoFileSaas(const std::string& path) {
  std::optional<common::Json> doc = parseFile(path);
  // A SaaS file is valid only with a non-empty files.saasFile array.
  return doc && nonEmptyArray(*doc, "files.saasFile");
}

// The text ends in a comma because HostedGroupElement places "requestId" right after it.
std::string OriginalFilesText(const std::vector<OriginalFile>& files) {
  std::string s = "\"originalFiles\":[";
  bool first = true;
  for (const OriginalFile& f : files) {
    // Any type other than the two named gives code "2".
    const char* type = f.type == HostedFileType::BidDocument ? "0" : f.type == HostedFileType::Attachment ? "1" : "2";
    s += first ? "{\"fileId\":\"" : ",{\"fileId\":\"";
    first = false;
    s += RawValue(f.fileId, "文件编号") + "\",\"fileType\":\"" + type + "\",\"filename\":\"" +
         RawValue(FileNameOf(f.path), "文件名") + "\",\"groupId\":\"" + RawValue(f.groupId, "分组编号") +
         "\",\"groupName\":\"" + RawValue(f.groupName, "分组名称") + "\",\"hash\":\"" + FileHash(f.path) + "\"}";
  }
  s += "],";
  return s;
}

// A Package copy names the volumes after the encrypted files ("<key>.加密.标书文件" plus
// EncryptedVolumeSuffix); otherwise the plain "<key>.zip" and "<key>" plus VolumeSuffix are named.
// In both cases each volume is hashed from its file in folder.
std::string HostedGroupElement(KeyInfoCopy copy, const std::string& folder, const std::string& groupKey,
                               int volumeCount, const std::string& originalFilesText, const std::string& groupTitle) {
  needVolumes(volumeCount);
  const std::string& key = RawValue(groupKey, "分组编号");
  const std::string& title = RawValue(groupTitle, "分组名称");
  const bool package = copy == KeyInfoCopy::Package;
  std::string s = "{\"bidFile\": {\"originalFilename\": \"" + key + ".zip\",\"volumes\": [";
  std::string first = package ? key + ".加密.标书文件" : key + ".zip";
  s += "{\"filename\": \"" + first + "\",\"originalFilename\": \"" + key + ".zip\",\"hash\":\"" +
       FileHash(in(folder, first)) + "\"}";
  for (int i = 1; i < volumeCount; ++i) {
    std::string original = key + VolumeSuffix(i);
    std::string name = package ? key + ".加密.标书文件" + EncryptedVolumeSuffix(i) : original;
    s += ",{\"filename\": \"" + name + "\",\"originalFilename\": \"" + original + "\",\"hash\":\"" +
         FileHash(in(folder, name)) + "\"}";
  }
  // originalFilesText sits between bidFile and requestId, so it must bring its own trailing comma,
  // as OriginalFilesText's does.
  s += "]}," + originalFilesText + "\"requestId\": \"" + key + "\",\"titile\": \"" + title + "\"}";
  return s;
}

// Each member starts with a comma so the text can follow the saasFile array's "]" directly; a
// missing encrypted file gives an empty object.
std::string HostedInfoMembers(const std::string& packageFolder) {
  std::string s;
  s += fileExists(in(packageFolder, "offer.Encrypt"))
           ? ",\"offerInfo\":{\"filename\":\"offer.Encrypt\",\"originalFilename\":\"offer.txt\"}"
           : ",\"offerInfo\":{}";
  s += fileExists(in(packageFolder, "price.Encrypt"))
           ? ",\"priceInfo\":{\"filename\":\"price.Encrypt\",\"originalFilename\":\"price.txt\"}"
           : ",\"priceInfo\":{}";
  s += fileExists(in(packageFolder, "bookmark.Encrypt"))
           ? ",\"bookmarkInfo\":{\"filename\":\"bookmark.Encrypt\",\"originalFilename\":\"bookmark.ini\"}"
           : ",\"bookmarkInfo\":{}";
  s += ",\"keyinfo\":{\"filename\":\"keyinfo.Encrypt\",\"originalFilename\":\"keyinfo.txt\"}";
  return s;
}

// Group elements are joined by commas inside the array, and infoMembers is appended after the
// closing bracket.
std::string HostedMembersText(const std::vector<std::string>& groupElements, const std::string& infoMembers) {
  std::string s = "\"saasFile\":[";
  for (size_t i = 0; i < groupElements.size(); ++i) {
    if (i) s += ",";
    s += groupElements[i];
  }
  s += "]" + infoMembers;
  return s;
}

}  // namespace quenby
