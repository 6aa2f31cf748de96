#pragma once
// The server's two SOAP services. No request ever goes through them; the session keeps
// each one's address only, from which the main window takes the server base address.
#include <string>
#include <string_view>

namespace quenby {

inline constexpr std::string_view kTenderFileServicePath = "/services/tenderFile?wsdl";
inline constexpr std::string_view kClientLoginServicePath = "/services/clientLoginService?wsdl";

// Address holder of one SOAP proxy (ITenderFileWs or IClientLoginService).
struct THTTPRIO {
  std::string URL;
};

// The proxies' addresses for a server address ("http://host:port/ctx", no trailing "/").
inline std::string tenderFileServiceUrl(std::string_view serverAddress) {
  return std::string(serverAddress) + std::string(kTenderFileServicePath);
}
inline std::string clientLoginServiceUrl(std::string_view serverAddress) {
  return std::string(serverAddress) + std::string(kClientLoginServicePath);
}

// The text before the first "/services/"; empty when the address has none.
inline std::string serverBaseFromServiceUrl(std::string_view url) {
  size_t at = url.find("/services/");
  return at == std::string_view::npos ? std::string() : std::string(url.substr(0, at));
}

}  // namespace quenby
