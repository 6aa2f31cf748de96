/*
 * Fetches the server list with libcurl, checks that it parses as a "Services" array, keeps it
 * atomically beside the program and reads the kept copy back. loadServiceList drives these steps
 * through an injected Downloader. A failed or unparsable download only sets a flag, so the last
 * good file is still read.
 */
#include "core/service_list.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

#include "common/json.h"
#include "platform/atomic_file.h"

namespace quenby {

namespace {

// Collects the body as libcurl hands it over, up to maxBytes; tooLarge tells a size abort apart
// from other transfer failures.
struct Sink {
  std::string body;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // Returning fewer bytes than offered makes libcurl abort with a write error; the flag lets
  // downloadBytes report the size instead. With the default 4 MiB, a 4 MiB body passes and one
  // byte more aborts.
  if (sink->body.size() + n > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

std::string_view withoutBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

}  // namespace

std::string downloadBytes(const std::string& url, const DownloadOptions& options) {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so it runs once for the process before any handle is
  // made.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("cannot start a download");
  Sink sink;
  sink.maxBytes = options.maxBytes;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
  // Without signals, libcurl's timeouts also work when the download runs off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (options.ignoreCertificateErrors) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // The status is read before the handle is freed; it stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Size is checked first because an abort from onData also makes rc an error.
  if (sink.tooLarge) throw std::runtime_error("download larger than " + std::to_string(options.maxBytes) + " bytes");
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  if (status >= 400) throw std::runtime_error("HTTP status " + std::to_string(status));
  return std::move(sink.body);
}

std::optional<std::vector<ServiceEntry>> parseServiceList(std::string_view text) {
  try {
    common::Json j = common::Json::parse(withoutBom(text));
    const common::Json* services = j.isObject() ? j.member("Services") : nullptr;
    if (!services || !services->isArray()) return std::nullopt;
    std::vector<ServiceEntry> out;
    for (const auto& s : services->items()) out.push_back({s.text("name"), s.text("url")});
    return out;
  } catch (const common::JsonError&) {
    return std::nullopt;
  }
}

ServiceListLoad loadServiceList(const std::filesystem::path& folder, const Downloader& download) {
  ServiceListLoad result;
  std::string servicesUrl;
  try {
    auto text = readWholeFile(folder / std::string(kServicesUrlFileName));
    if (!text) return result;
    common::Json j = common::Json::parse(withoutBom(*text));
    if (!j.isObject() || !j.has("servicesUrl")) return result;
    servicesUrl = j.text("servicesUrl");
  } catch (const std::exception&) {
    return result;
  }

  const auto listFile = folder / std::string(kServicesFileName);
  try {
    std::string bytes = download(servicesUrl);
    // A broken download never replaces a good list.
    if (!parseServiceList(bytes)) throw std::runtime_error("the downloaded service list is no list");
    writeFileAtomically(listFile, bytes);
  } catch (const std::exception&) {
    result.downloadFailed = true;
  }

  // The kept file is read whether or not the download succeeded, so an earlier list survives a
  // failed download.
  if (auto text = readWholeFile(listFile)) result.services = parseServiceList(*text);
  return result;
}

}  // namespace quenby
