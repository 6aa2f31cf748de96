#pragma once
// Who is logged in, where: the server address and its two service addresses, the login's ids
// and names, the access token, the server's time and the client version the server asks for.
// The program owns one. The login window's controller fills it; the main window's controllers
// read it. The supplier's name is the exception: the project row carries it, and it is set when
// a package opens.
//
// Main thread only. A worker (the page server's, a server wait) gets a copy or the texts it
// needs when it starts.
#include <string>
#include <string_view>

namespace quenby {

struct Session {
  // The server address as the user gave it ("http://host:port/ctx", no trailing "/").
  std::string serverAddress;
  // The address starts with "https": the server clients attach the TLS handler.
  bool https = false;
  // The two SOAP services' addresses. No request goes through them; the main window takes the
  // server base address and the page server's origin from the first.
  std::string tenderFileUrl = "http://localhost/services/tenderFile?wsdl";
  std::string clientLoginUrl = "http://localhost/services/clientLoginService?wsdl";

  std::string loginId;       // the web hand-off's login id
  std::string loginTime;     // the login reply's "timestamp"
  std::string supplierId;    // the member's user id: every request names it
  std::string supplierName;  // the open package's row
  std::string userName;      // organisation + "\" + member name, as the status bar shows it
  std::string orgName;       // the organisation: watermarks and signatures carry it
  std::string accessToken;
  std::string serverTime;  // the server's date at login; printed on the price tables

  // The certificate client's version read when the login window opens; the package's minimum
  // version is checked against it.
  std::string caClientVersion;

  // The handshake reply's "client.quenby.version" and the version number read from it (0 when
  // the server asks for none).
  std::string serverVersionText;
  float serverVersionNumber = 0;

  // Both service addresses for a server address.
  void setServiceUrls(std::string_view address);
  // The address, its TLS switch and both service addresses.
  void setServer(std::string_view address);
};

}  // namespace quenby
