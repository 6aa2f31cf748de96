#pragma once
// The package version check made when a project with working files is opened: the version
// of the kept server reply (".json") against the server's current one. The server's answer
// may also refuse the session (expired token, other failure); the program then restarts.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_interact.h"
#include "core/open_package.h"

namespace quenby {

inline constexpr std::string_view kTokenExpiredMessage = "token过期，请重新登入！";
inline constexpr std::string_view kServiceFailureMessage = "服务请求异常！";

enum class PackageVerdict {
  Keep,     // the local working data may be kept
  Discard,  // the package changed: the caller discards the local working data
  Restart,  // the server refused: show `message`, start the program again and end this one
};

struct PackageCheck {
  PackageVerdict verdict = PackageVerdict::Keep;
  std::string message;         // for Restart
  bool noReviewItems = false;  // classic package whose reply has "data.evaluation" = []
  std::string localVersion = "0";
  std::string serverVersion = "0";
  bool kept() const { return verdict == PackageVerdict::Keep; }
};

struct PackageCheckRequest {
  std::filesystem::path localJson;   // data folder + package key + ".json"
  std::optional<Workflow> workflow;  // none: the row named no workflow
  std::string packageIdbak;
  std::string supplierId;
  std::string token;
  std::string updateVersion;  // the row's version, sent with the request
};

// Asks the server (classic: getAllRequests, hosted: getResponseTree; a package without a
// workflow reads the local reply again instead). Transport failures and replies that do not decode raise
// InterfaceError (logged by the client).
PackageCheck checkPackageVersion(THttpInteract& http, const PackageCheckRequest& request);

}  // namespace quenby
