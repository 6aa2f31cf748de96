#pragma once
// The local page server: the quotation pages keep their data through it, hand over the hosted
// price data and the deviation tables, and fetch the program's "web" folder. civetweb, bound to
// 127.0.0.1 only, a worker thread per connection. The workers read and write the package's
// working files themselves; every step that touches the main window goes through the
// dispatcher to the main thread, to the host.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/open_package.h"
#include "core/program_paths.h"
#include "workspace/package/main_thread_dispatcher.h"
#include "workspace/package/served_pdf.h"

struct mg_context;
struct mg_connection;

namespace quenby {

inline constexpr std::string_view kHideButtonsScript = "newSupplierQuotation.hideButtons()";
inline constexpr std::string_view kPageSaveDone = R"({"code":"1"})";
inline constexpr std::string_view kPageSaveRefused = R"({"code":"0"})";
inline constexpr std::string_view kAccessDeniedPage =
    "<html><head><title>Error</title></head><body><h1>Access denied</h1>\rYou do not have sufficient "
    "priviligies to access this document.</body></html>";
inline constexpr std::string_view kNotFoundPage =
    "<html><head><title>Error</title></head><body><h1>Not Found</h1></body></html>";

// The main window's side of the server. Every call is made on the main thread.
class IPageServerHost {
 public:
  virtual ~IPageServerHost() = default;
  // The encrypted marker imgEncrypt is shown (the open project is encrypted).
  virtual bool projectEncrypted() = 0;
  // New hosted price data has arrived (saasbjpdfstatus := "1"), stored or refused.
  virtual void hostedPriceDataArrived() = 0;
  // Runs a script in the main window's browser (fire and forget).
  virtual void runPageScript(const std::string& script) = 0;
  // PrintDeviationPdf: outline changes, messages and printing of the shown deviation page,
  // kind "tdpdf" or "bdpdf".
  virtual void printDeviationPdf(const std::string& kind) = 0;
};

struct PageServerOptions {
  // The platform's tender-file service address (the session's): its origin is the quotation
  // pages' own.
  std::string platformServiceUrl = "http://localhost/services/tenderFile?wsdl";
  int threads = 200;  // simultaneous connections
  int backlog = 100;
  // How long a worker waits for the main thread before it refuses the request.
  std::chrono::milliseconds mainThreadTimeout{30000};
  // Request bodies: the platform's pages send their price data and tables, a few MB at most;
  // a body from anyone else is refused unread. A larger body is refused (413), and so is one
  // that would take the bodies held by all workers at once beyond the second limit (503);
  // handling holds about three copies of a body.
  long long maxBodyBytes = 32ll << 20;
  long long maxHeldBodyBytes = 64ll << 20;
  // The request line and headers arrive at once from a page; a client that dribbles them in
  // would hold a worker, so it is cut after a few seconds. The request time-out bounds each
  // read and write of a request under way and the arrival of its whole body.
  int headerTimeoutMs = 5000;
  int requestTimeoutMs = 60000;
  // Connections from processes other than the program (whose own browser is never capped).
  int maxForeignConnections = 32;
};

class BodyReservation;
class ConnectionWatch;

class PageServer {
 public:
  // package: the program's open package; each request works on a copy taken as it starts.
  // paths: the program folder, whose "web" and "data" folders the server reaches.
  PageServer(IPageServerHost& host, IMainThreadDispatcher& dispatcher, const OpenPackage& package,
             const ProgramPaths& paths, PageServerOptions options = {});
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on 127.0.0.1 at the port; false when it cannot (port taken, already running).
  bool start(int port);
  // The first port from `first` to `last` that can be bound; nullopt when none.
  std::optional<int> startInRange(int first = 30000, int last = 60000);
  // Waits for the requests in progress, then closes the port.
  void stop();
  bool running() const { return ctx_ != nullptr; }
  int port() const { return port_; }
  // The bid preview's PDF; workers take a copy per request.
  ServedPdf& servedPdf() { return servedPdf_; }

 private:
  static int onRequest(mg_connection* conn, void* self);
  static int onConnectionOpened(const mg_connection* conn, void** connectionData);
  static int onBeginRequest(mg_connection* conn);
  void setDeadline(const mg_connection* conn, std::chrono::milliseconds fromNow);
  int handle(mg_connection* conn);
  bool saveRefused(HostedStep step);
  int serveStatic(mg_connection* conn, const std::string& method, const std::string& path, const std::string& appPath,
                  const std::string& servedPdf);
  // Reads a form body within the limits; nullopt after it has refused the request itself
  // (with the status in `refused`).
  std::optional<std::string> readFormBody(mg_connection* conn, BodyReservation& reservation, int& refused);
  void logRefused(const mg_connection* conn, const std::string& pageOrigin);

  IPageServerHost& host_;
  IMainThreadDispatcher& dispatcher_;
  const OpenPackage& package_;
  const std::string programFolder_;  // as the program always spelled it: no trailing "/"
  PageServerOptions options_;
  std::string platformOrigin_;  // of options_.platformServiceUrl
  mg_context* ctx_ = nullptr;
  int port_ = 0;
  std::atomic<long long> heldBodyBytes_{0};
  std::atomic<int> refusedLogged_[2] = {0, 0};  // lines of refused requests: other senders, the program's own
  std::unique_ptr<ConnectionWatch> watch_;
  ServedPdf servedPdf_;
  friend class BodyReservation;
};

}  // namespace quenby
