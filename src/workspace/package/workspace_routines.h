#pragma once
// Small routines of the main window that the workspace shares: text splitting, version
// comparison, file size, the local port probe and the guide text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quenby {

// The pieces between separators; the last piece is always added (a text ending in the
// separator ends with an empty piece); an empty text gives no pieces.
std::vector<std::string> SplitText(std::string_view text, std::string_view separator);

// A version piece that is not an integer.
class VersionFormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Both texts split at ".": true when the minimum has fewer pieces than the actual, false when
// it has more, false when both have the same count below 2, true when the texts are equal;
// otherwise the pieces are compared as integers from the left: the first where the minimum
// is smaller gives true, larger gives false; equal all the way gives false. Throws
// VersionFormatError for a piece that is not an integer (callers treat it like false).
bool VersionAtLeast(std::string_view minimum, std::string_view actual);

// Size in bytes of a file opened read-only. Throws std::runtime_error when it cannot be opened
// or is a folder.
std::int64_t FileSizeOf(const std::filesystem::path& path);

// True when something accepts a TCP connection on 127.0.0.1 at the port within 100 ms.
bool IsLocalPortInUse(int port);
// The first port from `first` to `last` (rising) that the probe finds not in use; nullopt
// when every one is in use.
std::optional<int> ChooseLocalPort(const std::function<bool(int)>& inUse = IsLocalPortInUse, int first = 30000,
                                   int last = 60000);

// How the package's guide text is shown: as an HTML page when it contains "<html", otherwise
// as a plain message in which every literal backslash-r-backslash-n has become a carriage
// return.
struct GuideText {
  bool html = false;
  std::string text;
};
GuideText guideTextOf(std::string_view guideDescription);

}  // namespace quenby
