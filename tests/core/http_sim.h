#pragma once
// Starts platform-sim on a free loopback port for integration tests and reads its journal.
//   SimProcess sim;                       // default scenario
//   SimProcess sim({"--scenario", dir});  // a scenario folder
// The process ends with the object (and with the test program, should that die first).
#include <curl/curl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

namespace testsim {

class SimProcess {
 public:
  explicit SimProcess(std::vector<std::string> args = {}) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {QUENBY_SIM_PATH, "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    fd_ = out[0];
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        stop();
        throw std::runtime_error("platform-sim did not say its port");
      }
      char buf[256];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        stop();
        throw std::runtime_error("platform-sim ended before saying its port: " + line);
      }
      line.append(buf, static_cast<size_t>(n));
    }
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("port ([0-9]+) \\((https?)\\)"))) {
      stop();
      throw std::runtime_error("unexpected first line: " + line);
    }
    port_ = std::stoi(m[1]);
    scheme_ = m[2];
  }
  ~SimProcess() { stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  int port() const { return port_; }
  // The server address with a context path, as a user would type it.
  std::string baseUrl(const std::string& context = "/ebid") const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + context;
  }

  // What the simulator decoded so far, as a JSON array; clear empties it after reading.
  common::Json journal(bool clear = false) const {
    return common::Json::parse(get(std::string("/__sim/journal") + (clear ? "?clear=1" : "")));
  }

  // How many answers its delay holds now (started with a --delay-ms).
  int waiting() const { return std::stoi(get("/__sim/waiting")); }
  // Ends the delays of the answers held now; how many it ended.
  int release() const { return std::stoi(get("/__sim/release")); }

 private:
  std::string get(const std::string& path) const {
    std::string url = scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    std::string body;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(
        c, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) -> size_t {
          static_cast<std::string*>(u)->append(d, s * n);
          return s * n;
        });
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    if (rc != CURLE_OK) throw std::runtime_error(path + ": " + std::string(curl_easy_strerror(rc)));
    return body;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::string scheme_ = "http";
};

}  // namespace testsim
