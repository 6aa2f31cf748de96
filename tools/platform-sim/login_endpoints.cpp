// The login side of the simulated platform: a demo account for the account login, the
// certificate login's key token, the web hand-off's login id, and the address list that the
// client downloads. Refusals, upgrade announcements and broken replies come from scenario
// files (see scenario.h), as for every endpoint.
#include "endpoints.h"
#include "sim_crypto.h"

namespace sim {

namespace {

constexpr const char* kDemoUser = "demo";
constexpr const char* kDemoPassword = "demo123";
constexpr const char* kKeyText = "{5*8!2@6";  // the envelope key text's first 8 characters

Json ok(Json data) {
  Json r;
  r["code"] = "200";
  r["msg"] = "成功";
  r["data"] = std::move(data);
  return r;
}

// A refusal as the platform words it: "result" carries the text the client shows.
Json refusal(const char* text) {
  Json d;
  d["result"] = text;
  return ok(d.dump());
}

Json loginSuccess(const std::string& userName) {
  Json d;
  d["result"] = "success";
  d["timestamp"] = "2024-05-20 09:30:00";
  d["data"]["accessToken"] = kToken;
  d["data"]["organization"]["orgName"] = kSupplierName;
  d["data"]["members"]["userName"] = userName;
  d["data"]["members"]["userId"] = kSupplierId;
  return ok(d.dump());
}

std::optional<std::string> base64Text(const std::string& field) {
  auto bytes = base64Decode(field);
  if (!bytes) return std::nullopt;
  return cp936ToUtf8(*bytes);
}

Json findPassWord(const Call& c) {
  auto name = base64Text(c.field("loginName"));
  auto password = base64Text(c.field("loginPwd"));
  if (!name || !password) throw RequestFault("loginName and loginPwd must be Base64");
  if (c.field("version") != "47.27" || c.field("type") != "1" || c.field("clientType") != "vqn")
    throw RequestFault("version, type and clientType must be 47.27, 1 and vqn");
  if (*name != kDemoUser || *password != kDemoPassword) return refusal("用户名或密码错误！");
  return loginSuccess("演示用户");
}

// keysn = Base64 of the upper-case hex of DES-ECB(serial number).
Json findCaNo(const Call& c) {
  const std::string keysn = c.field("keysn");
  if (keysn.find_first_of("\r\n") != std::string::npos) throw RequestFault("keysn must be one line");
  auto hex = base64Decode(keysn);
  auto cipher = hex ? hexDecode(*hex) : std::nullopt;
  auto serial = cipher ? desEcbDecrypt(*cipher, kKeyText) : std::nullopt;
  if (!serial) throw RequestFault("keysn is not Base64 of the DES hex of a serial number");
  if (c.field("cur_vs") != "47.27" || c.field("pss") != "1" || c.field("vqn") != "vqn")
    throw RequestFault("cur_vs, pss and vqn must be 47.27, 1 and vqn");
  if (*serial == "REVOKED") return refusal("证书已注销，请联系CA机构！");
  return loginSuccess("证书用户");
}

Json oauthWeb(const Call& c) {
  const std::string id = c.field("loginId");
  if (c.field("url").empty()) throw RequestFault("url must be the server address");
  if (id.empty() || id == "expired") return refusal("登录凭证已失效，请从网页重新登录！");
  return loginSuccess("网页用户");
}

// Plain JSON, not an envelope: the client saves it as it came.
Json serviceList(const Call& c) {
  Json list;
  list["Services"] = Json::array({
      {{"name", "政府采购云平台（模拟）"}, {"url", c.baseUrl + "/ebid"}},
      {{"name", "政府采购云平台（模拟二）"}, {"url", c.baseUrl + "/ebid2"}},
  });
  return list;
}

}  // namespace

const std::vector<Endpoint>& loginEndpoints() {
  static const std::vector<Endpoint> table = {
      {"rf_findPassWord",
       "POST",
       "spi/v1/client/rf_findPassWord",
       {"loginName", "loginPwd", "version", "type", "clientType"},
       false,
       findPassWord},
      {"rf_findCaNo", "POST", "spi/v1/client/rf_findCaNo", {"keysn", "cur_vs", "pss", "vqn"}, false, findCaNo},
      {"rf_oauthWeb", "POST", "spi/v1/client/rf_oauthWeb", {"loginId", "url"}, false, oauthWeb},
      {"QuenbyServices", "GET", "services/QuenbyServices.json", {}, false, serviceList, true},
  };
  return table;
}

}  // namespace sim
