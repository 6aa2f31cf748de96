#pragma once
// The small settings files beside the program, in the system ANSI code page (CP936) with CR LF
// line ends, as a string list writes them: "Logininfo.ini", "update_url.ini", "random.ini" and
// "PathConfig.cfg". Lines are UTF-8 inside the program. Every write goes to a temporary name
// in the same folder and is renamed over the file.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "core/startup.h"  // kPathConfigFileName

namespace quenby {

inline constexpr std::string_view kLoginInfoFileName = "Logininfo.ini";
inline constexpr std::string_view kUpdateUrlFileName = "update_url.ini";
inline constexpr std::string_view kRandomFileName = "random.ini";
inline constexpr std::string_view kMidasFileName = "midas.bat";

// The file's lines (CP936 to UTF-8); nullopt when it does not exist or cannot be read.
std::optional<std::vector<std::string>> readAnsiLines(const std::filesystem::path& file);
// Writes the lines in CP936, each ended by CR LF. Throws std::runtime_error when the file
// cannot be written. Characters CP936 cannot hold become '?'.
void writeAnsiLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

// "Logininfo.ini": the last login. Lines the file lacks read as empty.
struct LoginInfo {
  std::string userName;   // line 1: the account name after an account login, else empty
  std::string serviceIp;  // line 2: the server address
  std::string mode;       // line 3: "0" account login, "1" certificate login
};
std::optional<LoginInfo> readLoginInfo(const std::filesystem::path& folder);
void writeLoginInfo(const std::filesystem::path& folder, const LoginInfo& info);
// After a successful handshake: line 2 becomes the address (the other lines are kept; a
// short file is filled up with empty lines); a missing file is written as "", address, "".
void storeLoginAddress(const std::filesystem::path& folder, const std::string& address);

// "update_url.ini": line 1 the upgrade address (may be empty); line 2 the file hash when given
// and not empty.
void writeUpdateUrl(const std::filesystem::path& folder, const std::string& url, const std::string& fileHash);

// "random.ini": the client number, a random number below 1,000,000, "-", and the local time as
// "yyyy年mm月dd日 hh时nn分ss秒".
std::string makeClientNumber(unsigned number, const common::LocalTime& time);
// Writes "random.ini" when it is missing; true when it wrote it.
bool ensureClientNumberFile(const std::filesystem::path& folder);

// "PathConfig.cfg": the bid-document folder and two switches.
struct PathConfig {
  std::string bidDocPath;         // line 1
  bool delOld = false;            // line 2 equals "true"
  bool ignoreCertErrors = false;  // line 3 equals "true"
  std::size_t lineCount = 3;      // lines the file had when read
};
std::optional<PathConfig> readPathConfig(const std::filesystem::path& folder);
// Why the folder's "PathConfig.cfg" cannot be used, for the log; nullopt when it can, or when
// there is none. It cannot when it is not a regular file, cannot be read, is empty, is not text
// in CP936 (control bytes, bytes that are no CP936 character; after a UTF-8 byte-order mark, no
// UTF-8), when its first line is not an absolute folder path, or when that line has no line end
// and names no folder (a write cut short; every writer ends its lines). Lines 2 and 3 are
// switches: any other text reads false.
std::optional<std::string> pathConfigDamage(const std::filesystem::path& folder);

// A text that CP936 cannot hold: saving it would store '?' in place of characters.
class UnrepresentableTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Writes the three lines. Throws UnrepresentableTextError when the folder's path cannot be
// written in CP936 (nothing is written then), std::runtime_error when the file cannot be
// written.
void writePathConfig(const std::filesystem::path& folder, const PathConfig& config);

}  // namespace quenby
