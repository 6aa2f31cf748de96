#include "workspace/package/package_check.h"

#include <optional>

#include "common/json.h"
#include "common/text.h"
#include "platform/atomic_file.h"

namespace quenby {

namespace {

// "data" of a reply: the object or array itself, or parsed from its text.
std::optional<common::Json> replyData(const common::Json& reply) {
  const common::Json* d = reply.member("data");
  if (!d) return std::nullopt;
  if (d->isString()) {
    try {
      return common::Json::parse(d->stringValue());
    } catch (const common::JsonError&) {
      return std::nullopt;
    }
  }
  return *d;
}

std::string versionOf(const common::Json& reply) {
  auto d = replyData(reply);
  if (!d) return "0";
  const common::Json* v = d->member("updateVersion");
  return v && !v->isNull() ? v->asText() : "0";
}

// The kept reply; an empty object when it is missing or does not parse (its version is then
// "0", so the working data is kept rather than thrown away over a damaged copy).
common::Json localReply(const std::filesystem::path& file) {
  auto bytes = readWholeFile(file);
  if (!bytes) return common::Json::object();
  try {
    common::Json j = common::Json::parse(common::ansiToUtf8(*bytes));
    return j.isObject() ? j : common::Json::object();
  } catch (const common::JsonError&) {
    return common::Json::object();
  }
}

}  // namespace

PackageCheck checkPackageVersion(THttpInteract& http, const PackageCheckRequest& q) {
  PackageCheck out;
  common::Json local = localReply(q.localJson);
  out.localVersion = versionOf(local);

  common::Json reply;
  if (q.workflow == Workflow::Classic)
    reply = http.decodeReply(http.getAllRequests(q.packageIdbak, q.supplierId, q.updateVersion)).json;
  else if (q.workflow == Workflow::Hosted)
    reply = http.decodeReply(http.getResponseTree(q.packageIdbak, q.supplierId, q.token, q.updateVersion)).json;
  else
    reply = local;

  if (const common::Json* code = reply.isObject() ? reply.member("code") : nullptr) {
    std::string c = code->asText();
    if (c == "240002" || c != "200") {
      out.verdict = PackageVerdict::Restart;
      out.message = std::string(c == "240002" ? kTokenExpiredMessage : kServiceFailureMessage);
      return out;
    }
  }

  if (q.workflow == Workflow::Classic) {
    if (auto d = replyData(reply)) {
      const common::Json* ev = d->member("evaluation");
      if (ev && ev->isArray() && ev->size() == 0) out.noReviewItems = true;
    }
  }

  out.serverVersion = reply.isObject() ? versionOf(reply) : "0";
  out.verdict = (out.localVersion == "0" || out.localVersion == out.serverVersion) ? PackageVerdict::Keep
                                                                                   : PackageVerdict::Discard;
  return out;
}

}  // namespace quenby
