#include "workspace/pageserver/page_server.h"

#include <civetweb.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/ascii.h"
#include "common/logger.h"
#include "platform/temporary_names.h"
#include "workspace/encryption/encryption_run.h"
#include "workspace/package/workspace_routines.h"
#include "workspace/pageserver/page_server_clients.h"
#include "workspace/pageserver/page_server_files.h"

namespace fs = std::filesystem;

namespace quenby {

namespace {

// What a worker needs of the program and the open package, copied before it reads them.
struct RequestContext {
  std::string platformOrigin;  // the quotation pages' origin
  std::string appPath;
  std::string servedPdf;
  OpenPackage package;
};

RequestContext takeContext(const std::string& platformOrigin, const ServedPdf& served, const OpenPackage& package,
                           const std::string& programFolder) {
  RequestContext ctx;
  ctx.platformOrigin = platformOrigin;
  ctx.package = package;
  ctx.appPath = programFolder;
  ctx.servedPdf = served.get();
  return ctx;
}

const char* statusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

// The origin the CORS line names for the reply on this worker: the asking page's when it may
// use the server, else the platform's, so that other pages cannot read the answers.
thread_local std::string tAllowedOrigin;

// The reply head, written by hand so that the CORS lines go out as the pages know them.
std::string replyHead(int status, std::string_view contentType, long long length,
                      const std::vector<std::string>& extra = {}) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + statusText(status) + "\r\n";
  if (!tAllowedOrigin.empty()) h += "Access-Control-Allow-Origin:" + tAllowedOrigin + "\r\nVary: Origin\r\n";
  h += "Access-Control-Allow-Headers:*\r\nAccess-Control-Allow-Method:*\r\n";
  if (!contentType.empty()) h += "Content-Type: " + std::string(contentType) + "\r\n";
  for (const auto& line : extra) h += line + "\r\n";
  h += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return h;
}

int reply(mg_connection* conn, int status, std::string_view contentType, std::string_view body,
          const std::vector<std::string>& extra = {}) {
  std::string out = replyHead(status, contentType, static_cast<long long>(body.size()), extra);
  out.append(body);
  mg_write(conn, out.data(), out.size());
  return status;
}

int replyJson(mg_connection* conn, std::string_view body) {
  return reply(conn, 200, "application/json;charset=utf-8", body, {"Content-Encoding: utf-8"});
}

// Sends the file's bytes; false when it cannot be opened (nothing is written then).
bool sendFile(mg_connection* conn, const fs::path& file, std::string_view contentType, bool withBody,
              const std::vector<std::string>& extra = {}) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  long long size = in.tellg();
  in.seekg(0);
  if (size < 0) return false;
  std::string head = replyHead(200, contentType, size, extra);
  mg_write(conn, head.data(), head.size());
  if (!withBody) return true;
  std::vector<char> buf(64 * 1024);
  long long left = size;
  while (left > 0 && in) {
    in.read(buf.data(), static_cast<std::streamsize>(std::min<long long>(left, buf.size())));
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    if (mg_write(conn, buf.data(), static_cast<size_t>(n)) <= 0) break;
    left -= n;
  }
  return true;
}

// The stored text as the JSON reply, converted twice rather than held: once to count it for
// the reply head, once to send it. Each reader holds a piece, never the whole text.
int replyPageText(mg_connection* conn, const PageTextReader& reader) {
  const long long length = reader.read([](std::string_view) { return true; });
  std::string head = replyHead(200, "application/json;charset=utf-8", length, {"Content-Encoding: utf-8"});
  if (mg_write(conn, head.data(), head.size()) <= 0) return 200;
  long long left = length;
  try {
    reader.read([&](std::string_view piece) {
      size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(piece.size())));
      if (n > 0 && mg_write(conn, piece.data(), n) <= 0) return false;
      left -= static_cast<long long>(n);
      return left > 0;
    });
  } catch (const std::exception& e) {
    // The head is out: the reply ends short of its length, which the page sees as a failure.
    common::programLog(std::string("error:页面服务:") + e.what());
  }
  return 200;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && common::asciiStartsWithNoCase(a, b);
}

std::string quotedFileName(const fs::path& file) {
  std::string name = file.filename().string(), out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

int quietLog(const mg_connection*, const char*) { return 1; }

// The socket of the connection: ours on the server's port, the peer on the request's port.
int connectionSocket(int serverPort, int remotePort) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* e = ::readdir(fds)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0 || local.ss_family != AF_INET) continue;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0 || peer.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) == serverPort &&
        ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == remotePort) {
      found = int(fd);
      break;
    }
  }
  ::closedir(fds);
  return found;
}

// Answers a refused body and ends the connection: without this the server would read and
// drop the rest of the body before closing, for as long as the client keeps sending, and
// enough such clients would hold every worker.
int refuseBody(mg_connection* conn, int serverPort, int status, std::string_view contentType = "text/plain",
               std::string_view body = {}) {
  reply(conn, status, contentType, body.empty() ? std::string_view(statusText(status)) : body);
  const mg_request_info* ri = mg_get_request_info(conn);
  if (int fd = connectionSocket(serverPort, ri->remote_port); fd >= 0) ::shutdown(fd, SHUT_RD);
  return status;
}

// The kinds that write: only the platform's pages keep their data.
bool savingKind(std::string_view typeinfo) {
  return typeinfo == "1" || typeinfo == "pdf" || typeinfo == "tdpdf" || typeinfo == "bdpdf";
}

}  // namespace

// The share of the held-bodies limit that one request's body takes, returned when it ends.
class BodyReservation {
 public:
  explicit BodyReservation(PageServer& server) : server_(server) {}
  ~BodyReservation() { server_.heldBodyBytes_ -= held_; }
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  // Takes `bytes` more; false (and nothing taken) when that would pass the limit.
  bool grow(long long bytes) {
    long long now = server_.heldBodyBytes_.load();
    do {
      if (now + bytes > server_.options_.maxHeldBodyBytes) return false;
    } while (!server_.heldBodyBytes_.compare_exchange_weak(now, now + bytes));
    held_ += bytes;
    return true;
  }
  long long held() const { return held_; }

 private:
  PageServer& server_;
  long long held_ = 0;
};

PageServer::PageServer(IPageServerHost& host, IMainThreadDispatcher& dispatcher, const OpenPackage& package,
                       const ProgramPaths& paths, PageServerOptions options)
    : host_(host),
      dispatcher_(dispatcher),
      package_(package),
      programFolder_(paths.programFolder.string()),
      options_(options),
      platformOrigin_(OriginOf(options_.platformServiceUrl)) {}

PageServer::~PageServer() { stop(); }

bool PageServer::start(int port) {
  if (ctx_ || port <= 0 || port > 65535) return false;
  static std::once_flag libraryReady;
  std::call_once(libraryReady, [] { mg_init_library(0); });
  std::string ports = "127.0.0.1:" + std::to_string(port);
  std::string threads = std::to_string(options_.threads), backlog = std::to_string(options_.backlog);
  std::string timeout = std::to_string(options_.requestTimeoutMs);
  const char* opts[] = {"listening_ports", ports.c_str(), "num_threads", threads.c_str(), "listen_backlog",
                        backlog.c_str(), "enable_keep_alive", "no", "request_timeout_ms", timeout.c_str(),
                        // The path is decoded here, where a NUL in it can still be seen.
                        "decode_url", "no", nullptr};
  mg_callbacks callbacks{};
  callbacks.log_message = &quietLog;
  callbacks.init_connection = &PageServer::onConnectionOpened;
  callbacks.begin_request = &PageServer::onBeginRequest;
  port_ = port;  // known to the workers from their first request
  watch_ = std::make_unique<ConnectionWatch>(port, std::chrono::milliseconds(options_.headerTimeoutMs),
                                             options_.maxForeignConnections);
  ctx_ = mg_start(&callbacks, this, opts);
  if (!ctx_) {
    watch_.reset();
    port_ = 0;
    return false;
  }
  mg_set_request_handler(ctx_, "/", &PageServer::onRequest, this);
  return true;
}

std::optional<int> PageServer::startInRange(int first, int last) {
  for (int p = first; p <= last; ++p)
    if (start(p)) return p;
  return std::nullopt;
}

void PageServer::stop() {
  if (!ctx_) return;
  // civetweb's listener looks at its stop flag only between waits of two seconds; a knock on
  // the port wakes it so that closing the window does not wait for that.
  std::atomic<bool> stopped{false};
  std::thread knocker([&stopped, port = port_] {
    while (!stopped) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!stopped) IsLocalPortInUse(port);
    }
  });
  mg_stop(ctx_);
  stopped = true;
  knocker.join();
  watch_.reset();
  ctx_ = nullptr;
  port_ = 0;
}

int PageServer::onConnectionOpened(const mg_connection* conn, void** connectionData) {
  *connectionData = nullptr;
  try {
    static_cast<PageServer*>(mg_get_user_data(mg_get_context(conn)))->watch_->connectionStarting();
  } catch (...) {
  }
  return 0;
}

int PageServer::onBeginRequest(mg_connection* conn) {
  try {
    const mg_request_info* ri = mg_get_request_info(conn);
    static_cast<PageServer*>(mg_get_user_data(mg_get_context(conn)))
        ->watch_->requestBegun(ri->remote_addr, ri->remote_port);
  } catch (...) {
  }
  return 0;
}

void PageServer::setDeadline(const mg_connection* conn, std::chrono::milliseconds fromNow) {
  const mg_request_info* ri = mg_get_request_info(conn);
  watch_->setBodyDeadline(ri->remote_addr, ri->remote_port,
                          fromNow.count() < 0 ? ConnectionWatch::Clock::time_point::max()
                                              : ConnectionWatch::Clock::now() + fromNow);
}

int PageServer::onRequest(mg_connection* conn, void* self) {
  // Nothing may unwind into civetweb: a failure becomes the server's error reply.
  try {
    return static_cast<PageServer*>(self)->handle(conn);
  } catch (const std::exception& e) {
    common::programLog(std::string("error:页面服务:") + e.what());
    return reply(conn, 500, "text/plain;charset=utf-8", "Internal Server Error");
  } catch (...) {
    return reply(conn, 500, "text/plain;charset=utf-8", "Internal Server Error");
  }
}

bool PageServer::saveRefused(HostedStep hostedStep) {
  if (hostedStep == HostedStep::Seal) return true;
  // The quotation being encrypted must not change under the run.
  if (encryptionRunActive()) return true;
  // An unanswered main thread refuses rather than writes behind the window's back.
  auto encrypted = runOnMainThread<bool>(
      dispatcher_, [this] { return host_.projectEncrypted(); }, options_.mainThreadTimeout);
  return !encrypted.has_value() || *encrypted;
}

int PageServer::handle(mg_connection* conn) {
  const mg_request_info* ri = mg_get_request_info(conn);
  tAllowedOrigin.clear();
  std::string method = ri->request_method ? ri->request_method : "GET";
  const char* rawPath = ri->local_uri_raw ? ri->local_uri_raw : ri->local_uri;
  const std::string path = DecodeDocumentPath(rawPath ? rawPath : "/");
  // A file name ends at a NUL: "viewer.css%00.txt" would be served as viewer.css.
  if (path.find('\0') != std::string::npos) return refuseBody(conn, port_, 400);
  auto params = ParseFormParams(ri->query_string ? ri->query_string : "");
  // A page of any other site in any local browser reaches this port too, and so does any
  // process of the machine: only the platform's pages keep their data here, and they and the
  // server's own pages read it. A browser's image or plain GET carries no Origin; its Referer
  // names the page then. The request is judged on its head, before its body is read or any
  // share of the bodies' limit is taken, so that what the rule refuses holds nothing.
  const std::string pageOrigin = RequestingPageOrigin(mg_get_header(conn, "Origin"), mg_get_header(conn, "Referer"));
  const bool originAllowed = PageOriginAllowed(pageOrigin, platformOrigin_, port_);
  const bool platformPage = !platformOrigin_.empty() && pageOrigin == platformOrigin_;
  const char* contentType = mg_get_header(conn, "Content-Type");
  BodyReservation reservation(*this);
  if (contentType && common::asciiStartsWithNoCase(contentType, "application/x-www-form-urlencoded")) {
    // A form carries data requests, which no other page sends: refused unread.
    if (!platformPage) {
      logRefused(conn, pageOrigin);
      tAllowedOrigin = originAllowed ? pageOrigin : platformOrigin_;
      return refuseBody(conn, port_, 403, "text/html", kAccessDeniedPage);
    }
    // A body refused for its size or the limit goes without the CORS line: to the page, the
    // client could not be reached.
    int refused = 0;
    std::optional<std::string> body = readFormBody(conn, reservation, refused);
    if (!body) return refused;
    auto more = ParseFormParams(*body);
    body.reset();
    for (auto& p : more) params.push_back(std::move(p));
  }
  tAllowedOrigin = originAllowed ? pageOrigin : platformOrigin_;
  const std::string filename = FormParam(params, "filename");
  const std::string typeinfo = FormParam(params, "typeinfo");
  std::string valueInfo;
  for (auto& [name, value] : params)
    if (name == "value_info") {
      valueInfo = std::move(value);
      break;
    }
  params.clear();
  const bool dataRequest = !typeinfo.empty() && typeinfo != "pdfjs";
  if ((dataRequest && !originAllowed) || (savingKind(typeinfo) && !platformPage)) {
    logRefused(conn, pageOrigin);
    return reply(conn, 403, "text/html", kAccessDeniedPage);
  }
  const RequestContext ctx = takeContext(platformOrigin_, servedPdf_, package_, programFolder_);
  const fs::path dataFolder = fs::path(ctx.appPath) / "data";

  auto store = [&](const std::optional<fs::path>& file) {
    if (!file || ctx.appPath.empty()) return false;
    auto text = DecodeBase64Utf8(valueInfo);
    if (!text) return false;
    fs::create_directories(dataFolder);
    StorePageText(*file, *text);
    return true;
  };

  if (typeinfo.empty() || typeinfo == "pdfjs") return serveStatic(conn, method, path, ctx.appPath, ctx.servedPdf);

  if (typeinfo == "1") {
    if (saveRefused(ctx.package.hostedStep())) return replyJson(conn, kPageSaveRefused);
    if (!IsPageDataKind(ctx.package.packageKey(), filename)) return replyJson(conn, kPageSaveRefused);
    return replyJson(conn, store(WorkingFilePath(dataFolder, ctx.package.packageKey(), filename)) ? kPageSaveDone
                                                                                                  : kPageSaveRefused);
  }

  if (typeinfo == "2") {
    std::optional<PageTextReader> reader;
    if (auto file = WorkingFilePath(dataFolder, ctx.package.packageKey(), filename);
        file && !ctx.appPath.empty() && IsPageDataKind(ctx.package.packageKey(), filename))
      reader = PageTextReader::open(*file);
    int status = reader ? replyPageText(conn, *reader) : replyJson(conn, "");
    dispatcher_.post([&host = host_] {
      if (host.projectEncrypted()) host.runPageScript(std::string(kHideButtonsScript));
    });
    return status;
  }

  if (typeinfo == "pdf") {
    bool stored = false;
    std::exception_ptr failure;
    try {
      stored = !saveRefused(ctx.package.hostedStep()) &&
               store(HostedPriceDataPath(dataFolder, ctx.package.packageKey()));
    } catch (...) {
      failure = std::current_exception();
    }
    // The main window's poll tells the user either way.
    runOnMainThread(
        dispatcher_, [&host = host_] { host.hostedPriceDataArrived(); }, options_.mainThreadTimeout);
    if (failure) std::rethrow_exception(failure);
    return replyJson(conn, stored ? kPageSaveDone : kPageSaveRefused);
  }

  if (typeinfo == "tdpdf" || typeinfo == "bdpdf") {
    if (saveRefused(ctx.package.hostedStep()) ||
        !store(WorkingFilePath(dataFolder, ctx.package.packageKey(), typeinfo)))
      return replyJson(conn, kPageSaveRefused);
    // Printing waits on the user's messages, so the page does not wait for it; it is queued
    // before the answer goes out so that it keeps its place before the page's next request.
    dispatcher_.post([&host = host_, kind = typeinfo] { host.printDeviationPdf(kind); });
    return replyJson(conn, kPageSaveDone);
  }

  return reply(conn, 200, "text/html", "");
}

void PageServer::logRefused(const mg_connection* conn, const std::string& pageOrigin) {
  // Logged, so that a platform page refused for its address can be told from a silent fault. A
  // few lines only, as any site can send these at will; the program's own browser, where the
  // platform's pages are, has lines of its own that no other sender's can use up.
  constexpr int kLinesPerSender = 20;
  if (refusedLogged_[0] >= kLinesPerSender && refusedLogged_[1] >= kLinesPerSender) return;
  const mg_request_info* ri = mg_get_request_info(conn);
  const bool ours = watch_->fromThisProcess(ri->remote_addr, ri->remote_port);
  if (refusedLogged_[ours ? 1 : 0].fetch_add(1) >= kLinesPerSender) return;
  const std::string from = pageOrigin.empty() ? "（无）" : pageOrigin.substr(0, 200);
  common::programLog("info:页面服务拒绝了数据请求，来源：" + from + "，平台：" + platformOrigin_);
}

std::optional<std::string> PageServer::readFormBody(mg_connection* conn, BodyReservation& reservation, int& refused) {
  const mg_request_info* ri = mg_get_request_info(conn);
  const long long declared = ri->content_length;
  if (declared > options_.maxBodyBytes) {
    refused = refuseBody(conn, port_, 413);
    return std::nullopt;
  }
  // A declared length is taken at once; a body of unknown length as it arrives.
  constexpr long long kStep = 1 << 20;
  if (!reservation.grow(declared >= 0 ? declared : std::min(kStep, options_.maxBodyBytes))) {
    refused = refuseBody(conn, port_, 503);
    return std::nullopt;
  }
  // However slowly it comes, the whole body arrives within the request time-out.
  setDeadline(conn, std::chrono::milliseconds(options_.requestTimeoutMs));
  struct NoDeadline {
    PageServer& server;
    const mg_connection* conn;
    ~NoDeadline() {
      try {
        server.setDeadline(conn, std::chrono::milliseconds(-1));
      } catch (...) {
      }
    }
  } noDeadline{*this, conn};
  std::string body;
  if (declared > 0) body.reserve(static_cast<size_t>(declared));
  char buf[16384];
  int n;
  while ((n = mg_read(conn, buf, sizeof buf)) > 0) {
    const long long size = static_cast<long long>(body.size()) + n;
    if (size > options_.maxBodyBytes) {
      refused = refuseBody(conn, port_, 413);
      return std::nullopt;
    }
    if (size > reservation.held() && !reservation.grow(std::min(std::max(kStep, size - reservation.held()),
                                                                options_.maxBodyBytes - reservation.held()))) {
      refused = refuseBody(conn, port_, 503);
      return std::nullopt;
    }
    body.append(buf, static_cast<size_t>(n));
  }
  // A body cut short (the client gone, or too slow) is no request: half of a page's data
  // would replace the whole.
  if (n < 0 || (declared >= 0 && static_cast<long long>(body.size()) != declared)) {
    refused = refuseBody(conn, port_, 400);
    return std::nullopt;
  }
  return body;
}

int PageServer::serveStatic(mg_connection* conn, const std::string& method, const std::string& path,
                            const std::string& appPath, const std::string& servedPdf) {
  if (equalsNoCase(method, "POST")) {
    std::error_code ec;
    if (!servedPdf.empty() && fs::is_regular_file(servedPdf, ec) &&
        sendFile(conn, servedPdf, "application/octet-stream", true))
      return 200;
    return reply(conn, 200, "", "");
  }
  StaticTarget target = appPath.empty() ? StaticTarget{} : ResolveStaticTarget(appPath, path);
  if (target.kind == StaticTarget::Forbidden) return reply(conn, 403, "text/html", kAccessDeniedPage);
  if (target.kind == StaticTarget::File) {
    std::string mime = GetMimeType(target.path);
    if (equalsNoCase(method, "HEAD")) {
      if (sendFile(conn, target.path, mime, false)) return 200;
    } else if (sendFile(conn, target.path, mime, true,
                        {"Content-Disposition: inline; filename=" + quotedFileName(target.path)})) {
      return 200;
    }
  }
  return reply(conn, 404, "text/html", equalsNoCase(method, "HEAD") ? std::string_view{} : kNotFoundPage);
}

}  // namespace quenby
