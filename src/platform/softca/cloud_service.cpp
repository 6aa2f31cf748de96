/*
 * Sends JSON requests through libcurl to the cloud seal service at the base URL plus "/" plus the
 * operation name, with one easy handle per call. Each failure comes back as JSON with code "3001",
 * a message and an empty data object, so callers always parse one reply shape. The failures are a
 * missing base URL, a handle that cannot be made, a transport error, or any status other than 200.
 */
#include "platform/softca/cloud_service.h"

#include <curl/curl.h>

#include <mutex>

namespace quenby::softca {

namespace {

size_t collect(char* data, size_t size, size_t n, void* out) {
  auto* s = static_cast<std::string*>(out);
  // Returning 0 once the reply passes 1 MiB makes libcurl abort with a write error, which becomes
  // a failure reply.
  if (s->size() > 1024 * 1024) return 0;  // no reply of this service is that large
  s->append(data, size * n);
  return size * n;
}

std::string failure(const std::string& msg) {
  common::Json j = common::Json::object();
  j.set("code", "3001");
  j.set("msg", msg);
  j.set("data", common::Json::object());
  return j.dump();
}

}  // namespace

CloudService::CloudService(std::string baseUrl, long timeoutMs) : base_(std::move(baseUrl)), timeoutMs_(timeoutMs) {
  // call_once runs curl_global_init a single time per process, however many services are built.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string CloudService::post(const std::string& op, const common::Json& body) const {
  std::string text = body.dump();
  return call(op, &text);
}

std::string CloudService::get(const std::string& op) const { return call(op, nullptr); }

std::string CloudService::call(const std::string& op, const std::string* body) const {
  if (base_.empty()) return failure("未配置云签章服务");
  CURL* curl = curl_easy_init();
  if (!curl) return failure("云签章服务连接失败");
  std::string url = base_ + "/" + op, reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs_);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Requests to the local host bypass any configured proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status != 200) return failure("云签章服务连接失败");
  return reply;
}

}  // namespace quenby::softca
