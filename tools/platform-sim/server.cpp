/*
 * Runs the simulator's HTTP side on civetweb: each request passes through onRequest into handle,
 * which tries the cloud-sign paths, the /__sim control paths, the quotation and check pages, and
 * then the endpoint table. A POST body must open as an envelope whose request text matches the
 * canonical form before any reply is built. The scenario entry may then delay, replace or merge
 * the reply, and replies that are not raw go out as Base64 of CP936 text. Page and endpoint
 * requests are added to a journal under mutex_; the same mutex and condition variable let
 * /__sim/release and stop() end delayed answers early.
 */
#include "server.h"

#include "cloud_sign.h"
#include "endpoints.h"
#include "envelope.h"
#include "hosted_quote_page.h"
#include "packages.h"
#include "qr_picture.h"
#include "quote_page.h"
#include "sim_crypto.h"

#include <civetweb.h>

#include <chrono>

namespace sim {

namespace {

// A POST body longer than 16 MiB is refused with 400.
constexpr long long kMaxBody = 16 * 1024 * 1024;

// Collapses runs of "/" and drops a trailing "/": "/ctx//a/b/" -> "/ctx/a/b".
std::string normalisePath(std::string_view raw) {
  std::string out;
  for (char c : raw) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Reads until mg_read returns zero or less. It stops at the first chunk that passes kMaxBody and
// leaves the rest unread; the caller then discards the body.
std::string readBody(mg_connection* conn, bool& tooLarge) {
  std::string body;
  char buf[8192];
  int n;
  tooLarge = false;
  while ((n = mg_read(conn, buf, sizeof buf)) > 0) {
    body.append(buf, static_cast<size_t>(n));
    if (static_cast<long long>(body.size()) > kMaxBody) {
      tooLarge = true;
      break;
    }
  }
  return body;
}

}  // namespace

// Going out of scope stops civetweb and the TLS front.
Server::~Server() { stop(); }

bool Server::start(const Options& options, std::string& error) {
  options_ = options;
  scenario_ = Scenario(options.scenario);
  // The synthetic list is built once here through the ordinary rf_getTenderList reply, and handle
  // reuses the encoded body. setSyntheticPackageCount must therefore run before start.
  if (syntheticPackageCount() > 0) {
    Json request = {{"supplierOrgId", kSupplierId}, {"token", kToken}};
    Call call;
    call.endpoint = "rf_getTenderList";
    call.request = &request;
    const Endpoint* list = findEndpoint("POST", "/spi/v1/tenderFile/rf_getTenderList");
    auto ansi = utf8ToCp936(list->reply(call).dump());
    if (!ansi) {
      error = "the synthetic project list is not representable in CP936";
      return false;
    }
    syntheticListBody_ = base64Encode(*ansi);
  }
  // With TLS, civetweb serves plain HTTP on a loopback port behind the TLS front.
  std::string ports = tls() ? std::string("127.0.0.1:0") : options.host + ":" + std::to_string(options.port);
  std::vector<const char*> opts = {"listening_ports",
                                   ports.c_str(),
                                   "num_threads",
                                   "16",
                                   "enable_keep_alive",
                                   "yes",
                                   "keep_alive_timeout_ms",
                                   "2000",
                                   "request_timeout_ms",
                                   "20000",
                                   nullptr};
  mg_callbacks callbacks{};
  ctx_ = mg_start(&callbacks, this, opts.data());
  if (!ctx_) {
    error = "cannot listen on " + ports;
    return false;
  }
  // Registered on "/", so every path reaches handle.
  mg_set_request_handler(ctx_, "/", &Server::onRequest, this);
  mg_server_port sp[2];
  if (mg_get_server_ports(ctx_, 2, sp) < 1) {
    error = "no listening port";
    stop();
    return false;
  }
  if (tls()) {
    if (!tlsFront_.start(options.host, options.port, options.certificate, sp[0].port, error)) {
      stop();
      return false;
    }
    // With TLS, the reported port is the front's, which matters when port 0 was asked for.
    port_ = tlsFront_.port();
    return true;
  }
  port_ = sp[0].port;
  return true;
}

// Can run more than once, since ctx_ is cleared. stopped_ is set and waiters are woken first, so a
// pause() in progress returns false and its request answers 503 before mg_stop waits for the
// worker threads.
void Server::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopping_.notify_all();
  tlsFront_.stop();
  if (ctx_) {
    mg_stop(ctx_);
    ctx_ = nullptr;
  }
}

// Returns false only when stop() ends the wait. A timeout, or a release that raises releases_
// after this call took its round, returns true: pause(60000) with a release after one second
// returns true after about a second. pausing_ counts the waiters for /__sim/waiting.
bool Server::pause(int ms) {
  std::unique_lock lock(mutex_);
  const std::uint64_t round = releases_;
  ++pausing_;
  const bool stopped = stopping_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    return stopped_ || releases_ != round;
  }) && stopped_;
  --pausing_;
  return !stopped;
}

int Server::onRequest(mg_connection* conn, void* self) {
  // Nothing may unwind into civetweb's C code: a scenario the handler cannot use becomes a 500.
  try {
    return static_cast<Server*>(self)->handle(conn);
  } catch (const std::exception& e) {
    return static_cast<Server*>(self)->answer(conn, 500, "text/plain; charset=utf-8",
                                              std::string("simulator fault: ") + e.what());
  }
}

// Content-Length is always sent, so keep-alive connections can carry the next request. The
// returned status tells civetweb the request was handled.
int Server::answer(mg_connection* conn, int status, const std::string& contentType, const std::string& body) {
  mg_response_header_start(conn, status);
  mg_response_header_add(conn, "Content-Type", contentType.c_str(), -1);
  mg_response_header_add(conn, "Content-Length", std::to_string(body.size()).c_str(), -1);
  mg_response_header_send(conn);
  if (!body.empty()) mg_write(conn, body.data(), body.size());
  return status;
}

void Server::record(nlohmann::ordered_json entry) {
  std::lock_guard lock(mutex_);
  journal_.push_back(std::move(entry));
}

int Server::handle(mg_connection* conn) {
  const mg_request_info* ri = mg_get_request_info(conn);
  const std::string method = ri->request_method ? ri->request_method : "";
  // Prefers the raw, undecoded URI, so the journal shows what the client sent.
  const std::string rawPath = ri->local_uri_raw ? ri->local_uri_raw : (ri->local_uri ? ri->local_uri : "");
  const std::string path = normalisePath(rawPath);

  if (isCloudSignPath(path)) return handleCloudSign(conn, method, path);

  // Control paths are not journalled. With "clear=1" the answer still carries the journal as it
  // was before the clear.
  if (path == "/__sim/journal") {
    std::lock_guard lock(mutex_);
    // Bytes a client sent that are not UTF-8 are shown, not fatal.
    std::string text = journal_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (ri->query_string && std::string_view(ri->query_string) == "clear=1") journal_ = nlohmann::ordered_json::array();
    return answer(conn, 200, "application/json; charset=utf-8", text);
  }

  // A test holds a slow answer (a long delay) until it has seen what the client does meanwhile.
  if (path == "/__sim/release") {
    // The answer reports how many delayed answers were waiting when the release came.
    int ended = 0;
    {
      std::lock_guard lock(mutex_);
      ended = pausing_;
      ++releases_;
    }
    stopping_.notify_all();
    return answer(conn, 200, "text/plain", std::to_string(ended));
  }
  if (path == "/__sim/waiting") {
    std::lock_guard lock(mutex_);
    return answer(conn, 200, "text/plain", std::to_string(pausing_));
  }

  if (path == "/__sim/template") return answer(conn, 200, "application/octet-stream", deviationTemplateBytes());
  // The help page the demo run points the client's help button at.
  if (path == "/__sim/help")
    return answer(conn, 200, "text/html; charset=utf-8",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>常见问题（模拟）</title></head><body>"
                  "<h1>常见问题（模拟）</h1><p>这是平台模拟器的帮助页。正式安装时，程序目录下的 HelpUrl.txt "
                  "写的是平台的帮助地址。</p></body></html>");

  nlohmann::ordered_json entry;
  entry["method"] = method;
  entry["uri"] = rawPath;
  // Pages are matched for GET only; each is journalled with status 200 and skips the endpoint
  // checks.
  if (method == "GET") {
    if (auto page = quotationPage(path)) {
      entry["endpoint"] = "qryQuote";
      entry["status"] = 200;
      record(entry);
      return answer(conn, 200, "text/html; charset=utf-8", *page);
    }
    if (auto page = quotationCheckPage(path)) {
      entry["endpoint"] = "quotationCheck";
      entry["status"] = 200;
      record(entry);
      return answer(conn, 200, "text/html; charset=utf-8", *page);
    }
    if (auto page = hostedQuotationPage(path)) {
      entry["endpoint"] = "hostedQuote";
      entry["status"] = 200;
      record(entry);
      return answer(conn, 200, "text/html; charset=utf-8", *page);
    }
  }
  const Endpoint* ep = findEndpoint(method, path);
  if (!ep) {
    entry["error"] = "no such endpoint";
    record(entry);
    return answer(conn, 404, "text/plain; charset=utf-8", "no such endpoint: " + method + " " + rawPath);
  }
  entry["endpoint"] = std::string(ep->name);
  // Headers are journalled only for endpoint requests; a name that repeats keeps its last value.
  for (int i = 0; i < ri->num_headers; ++i)
    entry["headers"][ri->http_headers[i].name] = ri->http_headers[i].value ? ri->http_headers[i].value : "";

  Call call;
  call.endpoint = std::string(ep->name);
  // The address the client reached, using the TLS front's port when TLS is on.
  call.baseUrl = std::string(tls() ? "https" : "http") + "://" + options_.host + ":" + std::to_string(port_);
  Json request;
  if (ep->method == "POST") {
    bool tooLarge = false;
    std::string body = readBody(conn, tooLarge);
    auto fail = [&](const std::string& why) {
      entry["error"] = why;
      record(entry);
      return answer(conn, 400, "text/plain; charset=utf-8", why);
    };
    if (tooLarge) return fail("request body too large");
    auto opened = openEnvelope(body);
    if (auto* fault = std::get_if<EnvelopeFault>(&opened)) return fail(fault->reason);
    auto& env = std::get<OpenedEnvelope>(opened);
    entry["timestamp"] = env.timestamp;
    entry["nonce"] = env.nonce;
    entry["request"] = env.requestText;
    std::string why;
    // An empty result means the request was refused and why says the reason. Any difference from
    // the text the client sent, such as member order or spacing, answers 400 with the expected
    // text.
    std::string canonical = canonicalRequest(*ep, env.request, why);
    if (canonical.empty()) return fail(why);
    if (canonical != env.requestText) return fail("request JSON is not written as the client writes it: " + canonical);
    request = std::move(env.request);
    call.request = &request;
  }

  // The scenario is read only after the request passed validation, so a malformed request gets 400
  // even when a scenario file exists.
  ScenarioEntry se = scenario_.entry(std::string(ep->name));
  if (!se.problem.empty()) {
    entry["error"] = se.problem;
    record(entry);
    return answer(conn, 500, "text/plain; charset=utf-8", se.problem);
  }
  // A scenario delayMs above zero overrides the command-line delays.
  const int delay = se.delayMs > 0 ? se.delayMs : options_.delayFor(call.endpoint);
  // A request cut short by stop() answers 503 and is not journalled.
  if (delay > 0 && !pause(delay)) return answer(conn, 503, "text/plain", "stopping");

  std::string body;
  // Precedence: scenario "body" as it stands, then the cached synthetic list, then "replyText",
  // then "reply", then the endpoint's own reply; "merge" applies to the last two only.
  if (se.body) {
    body = *se.body;
  } else if (!syntheticListBody_.empty() && ep->name == "rf_getTenderList" && !se.reply && !se.replyText && !se.merge &&
             call.field("token") == kToken) {
    body = syntheticListBody_;
  } else {
    std::string replyText;
    if (se.replyText) {
      replyText = *se.replyText;
    } else {
      Json reply;
      if (se.reply) {
        reply = *se.reply;
      } else {
        try {
          reply = ep->reply(call);
        } catch (const RequestFault& f) {
          entry["error"] = f.what();
          record(entry);
          return answer(conn, 400, "text/plain; charset=utf-8", f.what());
        }
      }
      if (se.merge && se.merge->is_object())
        for (auto it = se.merge->begin(); it != se.merge->end(); ++it) reply[it.key()] = it.value();
      replyText = reply.dump();
    }
    // Raw endpoints send the JSON text as UTF-8, without CP936 or Base64, using the scenario's
    // status.
    if (ep->raw) {
      entry["status"] = se.status;
      record(entry);
      return answer(conn, se.status, "application/json; charset=utf-8", replyText);
    }
    // An empty result means some character has no CP936 form, which answers 500.
    auto ansi = utf8ToCp936(replyText);
    if (!ansi) {
      entry["error"] = "reply is not representable in CP936";
      record(entry);
      return answer(conn, 500, "text/plain; charset=utf-8", "reply is not representable in CP936");
    }
    body = base64Encode(*ansi);
  }
  // The scenario status also applies when the body came from the scenario as it stands.
  entry["status"] = se.status;
  record(entry);
  return answer(conn, se.status, "text/plain; charset=utf-8", body);
}

}  // namespace sim
