#pragma once
// TRequest: the record every node of the workspace trees carries (outline, upload, seal and
// review trees). Fifteen texts and one integer, in this order; which fields a tree uses is
// told with the tree (tree_file.h lists what each tree file stores).
#include <cstdint>
#include <string>

namespace quenby {

struct TRequest {
  std::string requestName;               // the node's title; also its text
  std::string requestId;                 // kind or server id ("1".., "98", "9800", "99", "100", "101")
  std::string scoreRange;                // review item's score range; "0" on parts
  std::string requestTitle;              // requirement text (HTML) or part title + "部分"
  std::string bookMark;                  // document path, or a review item's page-range marks
  std::string actionType;                // deviation and hosted items: the server's action type
  std::string sealNeed;                  // "1" the file needs a seal, "0" it does not
  std::string importedFileType;          // hosted: accepted extensions of an attachment item
  std::string importedFileName;          // hosted: the copy's name in the bid folder
  std::string importedOriginalFileName;  // hosted: the name of the file the user chose
  std::string fcrequestId;               // review tree: id of the upload item it is mapped to
  std::string selectIndex;               // review tree: index of that file in the volume list
  std::string bookMark_bj;               // review tree: the marked page ranges
  std::string requestPath;               // deviation item: full address of its deviation page
  std::int32_t needAttach = 0;           // review item: 1 when it needs an attachment
  std::string attachType;                // review item: the attachment type the server names

  bool operator==(const TRequest&) const = default;
};

namespace preview {

// The preview window's shorter record of the same name: fields 0 to 13 of the full one.
struct TRequest {
  std::string requestName;
  std::string requestId;
  std::string scoreRange;
  std::string requestTitle;
  std::string bookMark;
  std::string actionType;
  std::string sealNeed;
  std::string importedFileType;
  std::string importedFileName;
  std::string importedOriginalFileName;
  std::string fcrequestId;
  std::string selectIndex;
  std::string bookMark_bj;
  std::string requestPath;

  bool operator==(const TRequest&) const = default;
};

inline TRequest shortRecord(const quenby::TRequest& r) {
  return {r.requestName, r.requestId,   r.scoreRange,       r.requestTitle,     r.bookMark,
          r.actionType,  r.sealNeed,    r.importedFileType, r.importedFileName, r.importedOriginalFileName,
          r.fcrequestId, r.selectIndex, r.bookMark_bj,      r.requestPath};
}

}  // namespace preview

}  // namespace quenby
