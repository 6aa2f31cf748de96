#pragma once
// Completing the key-information file "keyinfo.ini" of an encrypted bid, and validating it.
//
// The signing frame writes the file first: one JSON object whose last line is "}". Completion
// drops that closing brace and its line break, appends a "files" member listing every file of
// the package with its name before encryption and its MD5, ends with the encryption time
// ("yyyy年mm月dd日 hh时nn分ss秒", the program clock's local time) and "}}", and writes the whole
// as one more CP936 line (temporary name, then rename). The frame's bytes are kept as they are.
//
// Every routine returns false, leaving the destination as it was, when the source is missing,
// does not end with the line "}", a named file cannot be hashed or a value cannot be written
// unescaped (key_info_pieces.h); the reason goes into *error when given and into the log.
// Folders and paths are full paths.
#include <string>
#include <vector>

namespace quenby {

// Classic bid package: completes keyInfoPath in place. volumeCount is n of the volume set;
// encryptedBidHash is the MD5 of "加密.标书文件", backupHash that of the backup package; the
// other volumes "加密.标书文件" + t(i) are hashed in packageFolder now.
bool AppendKeyInfoFiles(const std::string& bidForId, const std::string& keyInfoPath, const std::string& tenderVersion,
                        int volumeCount, const std::string& packageFolder, const std::string& encryptedBidHash,
                        const std::string& backupHash, std::string* error = nullptr);

// Classic backup package: reads the frame's file sourcePath and writes "keyinfo.ini" into
// plainFolder, hashing "bid.zip" and "bid" + s(i) there.
bool AppendKeyInfoFilesBackup(const std::string& bidForId, const std::string& sourcePath,
                              const std::string& tenderVersion, int volumeCount, const std::string& plainFolder,
                              std::string* error = nullptr);

// Hosted bid package: completes keyInfoPath in place with the members text (HostedMembersText).
bool AppendKeyInfoFilesSaas(const std::string& bidForId, const std::string& keyInfoPath,
                            const std::string& tenderVersion, const std::string& membersText,
                            const std::string& backupHash, std::string* error = nullptr);

// Hosted backup package: reads sourcePath, writes the backup variant (no tender version) to
// destinationPath.
bool AppendKeyInfoFilesSaasBackup(const std::string& bidForId, const std::string& sourcePath,
                                  const std::string& destinationPath, const std::string& membersText,
                                  std::string* error = nullptr);

// Validation: the file exists and parses as JSON, and
//   CheckKeyInfoFile:     files.bidfile is present and files.bidfile.volumes is an array of at
//                         least one element;
//   CheckKeyInfoFileSaas: files.saasFile is an array of at least one element.
bool CheckKeyInfoFile(const std::string& path);
bool CheckKeyInfoFileSaas(const std::string& path);

// ---- the hosted members text, one for the bid package and one for the backup ----

enum class KeyInfoCopy { Package, Backup };

// File types of the hosted original files.
enum class HostedFileType { BidDocument, Attachment, PriceTable };

struct OriginalFile {
  std::string fileId;  // requestId of the file's node
  HostedFileType type = HostedFileType::BidDocument;
  std::string path;       // the document, hashed now; its file name goes into the entry
  std::string groupId;    // requestId of the node above the file's node (of the group node
  std::string groupName;  // itself for a group that is one document node); its requestName
};

// "originalFiles":[ the entries ], . Throws UnsafeValueError or std::runtime_error.
std::string OriginalFilesText(const std::vector<OriginalFile>& files);

// The element of one file group in "saasFile". folder is the package folder (volumes
// key + ".加密.标书文件" + t(i)) for the package copy and the plain folder (key + ".zip",
// key + s(i)) for the backup; groupTitle is the requestName of the group node. Throws
// UnsafeValueError or std::runtime_error.
std::string HostedGroupElement(KeyInfoCopy copy, const std::string& folder, const std::string& groupKey,
                               int volumeCount, const std::string& originalFilesText, const std::string& groupTitle);

// The offer, price, bookmark and key-information members, chosen by the existence of
// "offer.Encrypt", "price.Encrypt" and "bookmark.Encrypt" in the package folder.
std::string HostedInfoMembers(const std::string& packageFolder);

// "saasFile":[ the group elements joined by "," ] followed by the info members.
std::string HostedMembersText(const std::vector<std::string>& groupElements, const std::string& infoMembers);

}  // namespace quenby
