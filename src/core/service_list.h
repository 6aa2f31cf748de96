#pragma once
// The list of server addresses the login window offers: "ServicesUrl.json" beside the program
// names where the list is downloaded from; the last good download is kept as
// "QuenbyServices.json" ({"Services":[{"name":…,"url":…},…]}), both UTF-8 JSON.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

inline constexpr std::string_view kServicesUrlFileName = "ServicesUrl.json";
inline constexpr std::string_view kServicesFileName = "QuenbyServices.json";
inline constexpr std::string_view kServiceDownloadFailure = "无法下载最新服务地址，将使用原有的服务地址！";

struct ServiceEntry {
  std::string name;
  std::string url;
  bool operator==(const ServiceEntry&) const = default;
};

struct DownloadOptions {
  bool ignoreCertificateErrors = false;
  long connectTimeoutMs = 3000;
  long totalTimeoutMs = 30000;
  std::size_t maxBytes = 4u << 20;
};
// GET url; the body as it came. Throws std::runtime_error with the reason on any failure
// (no connection, time-out, status 400 and above, a body beyond maxBytes).
std::string downloadBytes(const std::string& url, const DownloadOptions& options);

using Downloader = std::function<std::string(const std::string& url)>;

struct ServiceListLoad {
  bool downloadFailed = false;  // the user is told; an earlier list is used when there is one
  // The list read from "QuenbyServices.json"; nullopt when there is none to read (the
  // caller then keeps what it had).
  std::optional<std::vector<ServiceEntry>> services;
};

// Reads "ServicesUrl.json", downloads the list and, when the download is a JSON object with a
// "Services" array, replaces "QuenbyServices.json" with it atomically; then reads the kept
// list. Without a readable "ServicesUrl.json" nothing is downloaded and nothing is read.
ServiceListLoad loadServiceList(const std::filesystem::path& folder, const Downloader& download);

// The "Services" array of a list text; nullopt when it is no such JSON.
std::optional<std::vector<ServiceEntry>> parseServiceList(std::string_view text);

}  // namespace quenby
