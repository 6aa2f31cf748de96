/*
 * Simulates a cloud signing service on civetweb under /cloudsign/. handleCloudSign parses a POST
 * body as JSON, and answer dispatches on the operation under one mutex that guards process-wide
 * state. The flow runs in order: the client gets a transid, then calls auth for an authIdent. A
 * phone-side caller lists pending idents and approves or refuses one. status then hands out a
 * token, and encrypt spends that token once to wrap a reachKey under a key made on first use;
 * result gives user details once approved. Every reply is a code, msg and data envelope.
 */
#include "cloud_sign.h"

#include <civetweb.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "sim_crypto.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

struct Authorisation {
  std::string authIdent;
  std::string state = "pending";  // pending, approved, refused
  std::string token;
};

// The counter keeps transids unique, and tokens maps each unspent token back to the transid it was
// issued for.
struct CloudState {
  std::mutex mutex;
  std::map<std::string, Authorisation> byTransid;
  std::map<std::string, std::string> tokens;  // token -> transid it was given for
  unsigned long long counter = 0;
  // Filled on the first wrap and kept for the life of the process.
  unsigned char key[32] = {};
  bool keyed = false;
};

CloudState& state() {
  static CloudState s;
  return s;
}

// Gives twice as many upper-case hex digits as bytes: 6 bytes give 12 digits.
std::string randomHex(int bytes) {
  std::string raw(static_cast<size_t>(bytes), '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), bytes);
  return hexEncodeUpper(raw);
}

Json ok(Json data) { return Json{{"code", "0000"}, {"msg", "成功"}, {"data", std::move(data)}}; }
Json refuse(const std::string& code, const std::string& msg) {
  return Json{{"code", code}, {"msg", msg}, {"data", Json::object()}};
}

int send(mg_connection* conn, int status, const Json& body) {
  std::string text = body.dump();
  mg_response_header_start(conn, status);
  mg_response_header_add(conn, "Content-Type", "application/json; charset=utf-8", -1);
  mg_response_header_add(conn, "Content-Length", std::to_string(text.size()).c_str(), -1);
  mg_response_header_send(conn);
  mg_write(conn, text.data(), text.size());
  return status;
}

// Anything but a string counts as missing, so a numeric joinCode is refused like an absent one.
std::string field(const Json& j, const char* name) {
  return j.is_object() && j.contains(name) && j[name].is_string() ? j[name].get<std::string>() : std::string();
}

// The cloud's wrap: AES-256-CBC under the service's own key, IV first, Base64.
std::string cloudWrap(const std::string& plain, CloudState& s) {
  if (!s.keyed) {
    RAND_bytes(s.key, sizeof s.key);
    s.keyed = true;
  }
  unsigned char iv[16];
  RAND_bytes(iv, sizeof iv);
  std::string out(reinterpret_cast<char*>(iv), sizeof iv);
  // CBC padding adds at most 16 bytes, so 32 spare bytes suffice; a 10-byte key comes out as 16 IV
  // bytes plus 16 cipher bytes, which is 44 Base64 characters.
  std::string cipher(plain.size() + 32, '\0');
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, s.key, iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &n1,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(cipher.data()) + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  out += cipher.substr(0, static_cast<size_t>(n1 + n2));
  return base64Encode(out);
}

Json answer(const std::string& method, const std::string& op, const Json& req) {
  CloudState& s = state();
  std::lock_guard lock(s.mutex);
  // This is the only GET operation; every other op must arrive as POST.
  if (method == "GET" && op == "phone/pending") {
    Json list = Json::array();
    for (const auto& [transid, a] : s.byTransid)
      if (a.state == "pending" && !a.authIdent.empty()) list.push_back(a.authIdent);
    return ok(Json{{"pending", list}});
  }
  if (method != "POST") return refuse("9001", "不支持的请求");
  if (op == "transid") {
    if (field(req, "joinCode").empty()) return refuse("9002", "缺少接入码");
    // The first id is "TR1" followed by 12 hex digits.
    std::string transid = "TR" + std::to_string(++s.counter) + randomHex(6);
    s.byTransid[transid] = Authorisation{};
    return ok(Json{{"transid", transid}});
  }
  std::string transid = field(req, "transid");
  if (op == "phone/approve" || op == "phone/refuse") {
    std::string ident = field(req, "authIdent");
    // Settles the first pending request with this authIdent, in transid order; an empty ident
    // matches none.
    for (auto& [t, a] : s.byTransid) {
      if (a.authIdent != ident || a.state != "pending" || ident.empty()) continue;
      if (op == "phone/approve") {
        a.state = "approved";
        a.token = "TK" + randomHex(12);
        s.tokens[a.token] = t;
      } else {
        a.state = "refused";
      }
      return ok(Json::object());
    }
    return refuse("2004", "没有待授权的请求");
  }
  // Looked up before the encrypt branch, which checks it together with the token.
  auto it = s.byTransid.find(transid);
  if (op == "encrypt") {
    std::string token = field(req, "token");
    auto tk = s.tokens.find(token);
    if (it == s.byTransid.end() || token.empty() || tk == s.tokens.end()) return refuse("2003", "授权无效或已使用");
    std::string reachKey = field(req, "reachKey");
    if (reachKey.empty()) return refuse("2005", "缺少加密数据");
    // Erased before wrapping, so a second encrypt with the same token gets 2003.
    s.tokens.erase(tk);  // a token wraps one key
    return ok(Json{{"encReachKey", cloudWrap(reachKey, s)}});
  }
  if (it == s.byTransid.end()) return refuse("2001", "交易号不存在");
  Authorisation& a = it->second;
  if (op == "auth") {
    // Assigned once; later auth calls return the same ident.
    if (a.authIdent.empty()) a.authIdent = "AI" + randomHex(8);
    return ok(Json{{"action", "encrypt"}, {"authIdent", a.authIdent}});
  }
  if (op == "status") {
    Json data{{"state", a.state}};
    if (a.state == "approved") data["token"] = a.token;
    return ok(data);
  }
  if (op == "result") {
    // A refused request and one still pending both give 2002, with different messages.
    if (a.state == "refused") return refuse("2002", "用户拒绝授权");
    if (a.state != "approved") return refuse("2002", "用户未授权");
    return ok(Json{{"mobile", "13800138000"}, {"userID", "U10086"}, {"userName", "测试供应商手机用户"}});
  }
  return refuse("9001", "不支持的请求");
}

}  // namespace

bool isCloudSignPath(const std::string& path) { return path.rfind("/cloudsign/", 0) == 0; }

int handleCloudSign(mg_connection* conn, const std::string& method, const std::string& path) {
  std::string op = path.substr(std::string("/cloudsign/").size());
  Json req = Json::object();
  if (method == "POST") {
    std::string body;
    char buf[4096];
    int n;
    while ((n = mg_read(conn, buf, sizeof buf)) > 0 && body.size() < 65536) body.append(buf, static_cast<size_t>(n));
    // Parsed without exceptions; a bad body gets HTTP 400 with 9003, while refusals from answer
    // still go out as 200.
    req = Json::parse(body, nullptr, false);
    if (req.is_discarded()) return send(conn, 400, refuse("9003", "请求不是JSON"));
  }
  return send(conn, 200, answer(method, op, req));
}

}  // namespace sim
