#pragma once
// The switch that turns the server clients' certificate checks off: the third line of
// "PathConfig.cfg" (the settings window's "屏蔽HTTPS网站证书异常"), which the login window can
// also set before anyone has logged in, so that a server whose certificate this machine does
// not trust is no dead end, and shows ticked whenever it is on, so that it can be turned off
// there too. One object of the program's, asked at every request.
#include <atomic>
#include <filesystem>
#include <functional>

namespace quenby {

class CertificateSwitch {
 public:
  explicit CertificateSwitch(std::filesystem::path programFolder) : folder_(std::move(programFolder)) {}
  CertificateSwitch(const CertificateSwitch&) = delete;
  CertificateSwitch& operator=(const CertificateSwitch&) = delete;

  // Checks are off: the login window's choice for this run says so, or else "PathConfig.cfg"
  // says so now (the settings window may change it between two requests). Any thread.
  bool ignored() const;
  // For HttpInteractOptions::ignoreCertificateErrors; the switch outlives the clients.
  std::function<bool()> asker() const {
    return [this] { return ignored(); };
  }

  enum class Kept { InPathConfig, ForThisRun };
  // The login window's choice. A regular "PathConfig.cfg" gets it as its third line, its other
  // lines kept byte for byte (a short file is filled up with empty lines). Without that file
  // there is no bid folder to write beside it yet: the choice holds for this run, and the
  // settings window that the first start opens offers it ticked. A file that cannot be written
  // keeps the choice, on or off, for this run too; `error` then says why.
  Kept choose(bool ignore, std::string* error = nullptr);
  // Checks are off for this run only (not written anywhere yet).
  bool chosenForThisRun() const { return forThisRun_ == RunChoice::Ignore; }

 private:
  enum class RunChoice { None, Ignore, Check };
  std::filesystem::path folder_;
  std::atomic<RunChoice> forThisRun_{RunChoice::None};
};

}  // namespace quenby
