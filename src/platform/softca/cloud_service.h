#pragma once
// The certificate authority's cloud signing service over HTTP: plain JSON requests, replies
// in the certificate client's form. Every call has a time-out; a service that cannot be
// reached answers {"code":"3001",...}.
#include <string>

#include "common/json.h"

namespace quenby::softca {

class CloudService {
 public:
  explicit CloudService(std::string baseUrl, long timeoutMs = 5000);
  bool configured() const { return !base_.empty(); }
  // POST base/op with the JSON body; the reply text.
  std::string post(const std::string& op, const common::Json& body) const;
  std::string get(const std::string& op) const;

 private:
  std::string call(const std::string& op, const std::string* body) const;
  std::string base_;
  long timeoutMs_;
};

}  // namespace quenby::softca
