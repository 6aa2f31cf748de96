#pragma once
// The simulator's HTTP side on civetweb: routes a request to its endpoint, opens and checks the
// envelope, answers from the scenario, and keeps a journal of what it decoded for the tests
// (GET /__sim/journal; /__sim/journal?clear=1 empties it). GET /__sim/waiting says how many
// answers a delay holds now, GET /__sim/release ends those delays at once (and says how many).
#include "scenario.h"
#include "tls_front.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

struct mg_context;
struct mg_connection;

namespace sim {

class Server {
 public:
  struct Options {
    std::string host = "127.0.0.1";
    int port = 0;                       // 0: any free port
    std::filesystem::path scenario;     // empty: the built-in default only
    std::filesystem::path certificate;  // PEM with certificate and key; empty: plain HTTP
    // A slow server: every endpoint waits delayMs before answering, or only those named in
    // delayedEndpoints (with their own time). A scenario file's "delayMs" comes first.
    int delayMs = 0;
    std::map<std::string, int> delayedEndpoints;
    int delayFor(const std::string& endpoint) const {
      auto it = delayedEndpoints.find(endpoint);
      return it != delayedEndpoints.end() ? it->second : delayMs;
    }
  };

  Server() = default;
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool start(const Options& options, std::string& error);
  void stop();
  int port() const { return port_; }
  bool tls() const { return !options_.certificate.empty(); }

 private:
  static int onRequest(mg_connection* conn, void* self);
  int handle(mg_connection* conn);
  int answer(mg_connection* conn, int status, const std::string& contentType, const std::string& body);
  void record(nlohmann::ordered_json entry);
  bool pause(int ms);  // false when the server is stopping; /__sim/release ends it early

  Options options_;
  Scenario scenario_;
  mg_context* ctx_ = nullptr;
  TlsFront tlsFront_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  int pausing_ = 0;             // answers held by a delay now
  std::uint64_t releases_ = 0;  // /__sim/release calls so far
  nlohmann::ordered_json journal_ = nlohmann::ordered_json::array();
  // The default tender list's body when it lists synthetic packages, made once at the start:
  // a long list takes seconds to write, longer than the client waits for a first byte.
  std::string syntheticListBody_;
};

}  // namespace sim
