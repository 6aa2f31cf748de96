#pragma once
// Reading the certificate client's JSON replies: "code" ("0000" on success), "msg", "data".
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace quenby {

class CertReply {
 public:
  // An unreadable text gives a reply that is not ok() and has no members.
  explicit CertReply(std::string_view text);

  bool readable() const { return readable_; }
  bool hasCode() const { return json_.has("code"); }
  std::string code() const { return json_.text("code"); }
  bool ok() const { return readable_ && code() == "0000"; }
  std::string msg() const { return json_.text("msg"); }
  bool has(std::string_view path) const { return json_.has(path); }
  // The member "as text"; nullopt when it is missing.
  std::optional<std::string> get(std::string_view path) const;
  const common::Json* find(std::string_view path) const { return json_.find(path); }

 private:
  common::Json json_;
  bool readable_ = false;
};

// "user name||container id" split at the first "||"; without "||" the whole text is the user
// and the container is empty.
struct UserListEntry {
  std::string user;
  std::string container;
};
UserListEntry splitUserList(const std::string& userlist);

}  // namespace quenby
