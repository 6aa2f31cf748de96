#include "core/session.h"

#include "common/ascii.h"
#include "core/soap_services.h"

namespace quenby {

void Session::setServiceUrls(std::string_view address) {
  clientLoginUrl = clientLoginServiceUrl(address);
  tenderFileUrl = tenderFileServiceUrl(address);
}

void Session::setServer(std::string_view address) {
  serverAddress = std::string(address);
  setServiceUrls(address);
  https = common::asciiLower(serverAddress).rfind("https", 0) == 0;
}

}  // namespace quenby
