// The certificate client's replies and its user list ("user name||container id").
#include <cstddef>
#include <cstdint>
#include <string>

#include "signing/cert_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  quenby::CertReply reply(text);
  (void)reply.ok();
  if (auto users = reply.get("data.userlist")) (void)quenby::splitUserList(*users);
  quenby::UserListEntry entry = quenby::splitUserList(text);
  if (entry.user.size() + entry.container.size() > text.size()) __builtin_trap();
  return 0;
}
