#pragma once
// The certificate authority of a package (project-list row) or of the server's certificate
// login: its code as the server sends it, kept for files and messages, and the kind parsed
// from it once. What the workflow does differently for an authority is read from its traits
// here or asked of its signing frame; nothing else compares codes.
//
//   Authority ca(row[siCA]);
//   if (ca.traits().sealReports) ...   // "HRPT" and "FJCA_KT"
//   if (ca == Authority::Kt) ...       // a rule that names one authority
#include <string>
#include <string_view>

namespace quenby {

struct AuthorityTraits;

class Authority {
 public:
  enum Kind { None, Bjca, Hrpt, Kt, Fjca };

  Authority() = default;
  Authority(std::string code);                                   // NOLINT: parsed where a code is handed over
  Authority(const char* code) : Authority(std::string(code)) {}  // NOLINT
  Authority(Kind kind);                                          // NOLINT: the kind stands for its own code

  Kind kind() const { return kind_; }
  // The code as it came ("HRPT", "FJCA_KT", ... or whatever a server sent).
  const std::string& code() const { return code_; }
  // None for an empty or unknown code.
  bool known() const { return kind_ != None; }
  const AuthorityTraits& traits() const;
  void clear() { *this = Authority(); }

  bool operator==(Kind kind) const { return kind_ == kind; }
  bool operator==(const Authority& other) const { return code_ == other.code_; }

 private:
  std::string code_;
  Kind kind_ = None;
};

// Everything the workflow keeps per authority, one row each.
struct AuthorityTraits {
  Authority::Kind kind;
  const char* code;  // empty for None
  // The login window's message when the frame cannot be made.
  const char* loginLoadFailure;
  // The classic outline's message when the frame cannot be made; empty: no frame is made.
  const char* outlineLoadFailure;
  // The classic outline logs the exception's text with its message.
  bool logsLoadFailure;
  // The frame reads the key number and checks the PIN at login.
  bool readsKey;
  // The login window shows the frame's key number as soon as the server names it.
  bool showsKeyNumberAtOnce;
  // The frame watermarks, tests documents for seals and reports placed and removed seals;
  // these are also the only authorities of the hosted workflow.
  bool sealReports;
  // Two positions on one page are in order when the end sorts before the start.
  bool positionsSortReversed;
  // Positions are page numbers, so marked ranges can be checked for overlaps.
  bool positionsArePages;
  // The frame stamps its watermark on the document it shows (the others stamp a file).
  bool watermarksShownDocument;
  // Selecting a marked review item moves the frame to the item's first mark.
  bool showsFirstMark;
};

// Every known authority, in the order the workflow lists them.
inline constexpr Authority::Kind kAuthorities[] = {Authority::Bjca, Authority::Hrpt, Authority::Kt, Authority::Fjca};

const AuthorityTraits& traitsOf(Authority::Kind kind);

}  // namespace quenby
