/*
 * Parses the certificate client's replies, keeping them only when they are JSON objects, and
 * splits user-list entries at the first "||".
 */
#include "signing/cert_reply.h"

namespace quenby {

CertReply::CertReply(std::string_view text) {
  try {
    json_ = common::Json::parse(text);
    readable_ = json_.isObject();
    // A well-formed reply that is not an object, such as "[1]", is reset so that has() and find()
    // see no members.
    if (!readable_) json_ = common::Json();
  } catch (const common::JsonError&) {
    readable_ = false;
  }
}

std::optional<std::string> CertReply::get(std::string_view path) const {
  const common::Json* v = json_.find(path);
  if (!v) return std::nullopt;
  return v->asText();
}

UserListEntry splitUserList(const std::string& userlist) {
  auto pos = userlist.find("||");
  if (pos == std::string::npos) return {userlist, ""};
  return {userlist.substr(0, pos), userlist.substr(pos + 2)};
}

}  // namespace quenby
