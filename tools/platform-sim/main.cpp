// platform-sim: a stand-in for the procurement platform's JSON interface on loopback.
//   platform-sim [--port N] [--scenario DIR] [--tls CERT.pem] [--host 127.0.0.1] [--projects N]
//                [--no-attachments] [--long-names] [--delay-ms MS | --delay-ms ENDPOINT=MS ...]
// Prints "platform-sim listening on 127.0.0.1 port N (http|https)" once it accepts
// connections, then serves until SIGINT or SIGTERM.
#include "endpoints.h"
#include "packages.h"
#include "server.h"

#include <civetweb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A whole number of milliseconds, at most ten minutes; -1 when it is none.
int milliseconds(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  int ms = std::stoi(text);
  return ms <= 600000 ? ms : -1;
}

int usage() {
  std::fprintf(stderr,
               "usage: platform-sim [--port N] [--scenario DIR] [--tls CERT.pem] [--host ADDR] [--projects N]\n"
               "                    [--no-attachments] [--long-names] [--delay-ms MS | --delay-ms ENDPOINT=MS ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Server::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--port" && (v = next())) {
      char* end = nullptr;
      long p = std::strtol(v, &end, 10);
      if (*end || p < 0 || p > 65535) return usage();
      options.port = static_cast<int>(p);
    } else if (a == "--scenario" && (v = next())) {
      options.scenario = v;
    } else if (a == "--tls" && (v = next())) {
      options.certificate = v;
    } else if (a == "--host" && (v = next())) {
      options.host = v;
    } else if (a == "--projects" && (v = next())) {
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (*end || n < 0 || n > 10000000) return usage();
      sim::setSyntheticPackageCount(static_cast<int>(n));
    } else if (a == "--long-names") {
      sim::setLongNamePackagesListed(true);
    } else if (a == "--no-attachments") {
      sim::setAttachmentsListed(false);
    } else if (a == "--delay-ms" && (v = next())) {
      std::string d = v;
      auto eq = d.find('=');
      int ms = milliseconds(eq == std::string::npos ? d : d.substr(eq + 1));
      if (ms < 0 || eq == 0) return usage();
      if (eq == std::string::npos)
        options.delayMs = ms;
      else
        options.delayedEndpoints[d.substr(0, eq)] = ms;
    } else {
      return usage();
    }
  }

  // Block the stop signals before civetweb starts its threads, then wait for them here.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  mg_init_library(0);
  int rc = 0;
  {
    sim::Server server;
    std::string error;
    if (!server.start(options, error)) {
      std::fprintf(stderr, "platform-sim: %s\n", error.c_str());
      rc = 1;
    } else {
      std::printf("platform-sim listening on %s port %d (%s)\n", options.host.c_str(), server.port(),
                  server.tls() ? "https" : "http");
      std::fflush(stdout);
      int sig = 0;
      sigwait(&stopSignals, &sig);
      // Nothing is kept on disk, so end at once: civetweb's orderly stop takes seconds,
      // and the tests start and stop the simulator many times.
      std::fflush(stdout);
      std::_Exit(0);
    }
  }
  mg_exit_library();
  return rc;
}
