#pragma once
// The workspace's tree files: XML with the root "tree2xml", one "item" element per node,
// nested as the tree, every attribute value text (integers in decimal, empty fields as empty
// attributes). One format, four trees:
//
//   kind     file        root attributes                          item attributes after the common set
//   Outline  ".tree"     app, state, bidforId, needAttachMent     requestPath, sealNeed; below the top
//                                                                  level also needAttachment, attachmentType
//   Upload   ".tree"     app, state, bidforId                     actionType, sealNeed, importedFileType,
//   Seal     ".treegz"   app, state, bidforId                       importedFileName, importedOriginalFileName,
//                                                                  requestPath
//   Review   ".treepsx"  app, bidforId                            actionType, sealNeed, fcrequestId,
//                                                                  selectIndex, bookMark_bj, requestPath
//
// Common item set, in writing order: text, imageIndex, selectedIndex, requestName, requestId,
// scoreRange, requestTitle, bookMark. Reading takes the node text from "requestName" (never
// "text"), the indexes from "imageIndex" and "selectedIndex", and the record fields listed
// for the kind; requestPath is read back by the outline only.
//
// Stored bytes: the system code page (CP936) behind the declaration
// <?xml version="1.0" encoding="GBK"?>; a character CP936 cannot hold is written as a
// character reference, so nothing is lost. Reading also accepts UTF-8 and UTF-16 files.
// Files are written to a temporary name in the same folder and renamed over the old one.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "workspace/package/tree_model.h"

namespace quenby {

enum class TreeFileKind { Outline, Upload, Seal, Review };

struct TreeFileRoot {
  std::string app;         // full path of the running executable
  int state = 0;           // the tree's Tag; not stored for the review tree
  std::string bidforId;    // gBidForId
  int needAttachMent = 0;  // outline only: gNeedAttatchMent
};

// A file that is not well-formed XML, lacks "state", "imageIndex" or "selectedIndex" or has
// them not as integers, or whose root is not "tree2xml".
class TreeFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoadedTreeFile {
  bool nil = false;        // the document had no node at all (the workspace shows "nil")
  int state = 0;           // root "state" (not read for the review tree)
  std::string bidforId;    // root "bidforId", empty when missing
  int needAttachMent = 0;  // root "needAttachMent" (outline), 0 when missing or not a number
};

// The document as UTF-8 XML text, without declaration.
std::string treeFileXml(const TreeModel& tree, TreeFileKind kind, const TreeFileRoot& root);
// The bytes as stored.
std::string treeFileBytes(const TreeModel& tree, TreeFileKind kind, const TreeFileRoot& root);
// Writes the file, replacing it. Throws std::runtime_error when it cannot be written; the
// old file is then unchanged.
void saveTreeFile(const std::filesystem::path& file, const TreeModel& tree, TreeFileKind kind,
                  const TreeFileRoot& root);

// Clears the tree, then rebuilds it from the bytes. Throws TreeFileError (the tree then
// stays empty).
LoadedTreeFile parseTreeFile(std::string_view bytes, TreeFileKind kind, TreeModel& into);
// Same from a file; a file that cannot be read throws TreeFileError.
LoadedTreeFile loadTreeFile(const std::filesystem::path& file, TreeFileKind kind, TreeModel& into);

// UTF-8 text to CP936 bytes, every character CP936 cannot hold as "&#xHEX;". Only for text
// where a character reference is valid (XML content and attribute values).
std::string utf8ToAnsiXml(std::string_view utf8);

// Full path of the running executable ("app").
std::string runningExecutablePath();

}  // namespace quenby
