#pragma once
// A failure whose text is the program's own sentence for the user. A window shows a
// UserMessage's text as it is; any other exception's text is a detail for the log (a library's
// words, an errno string, a path from deep inside), and the user is shown kFailureMessage.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view kFailureMessage = "操作失败，详细信息已写入日志。";

class UserMessage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a message box may say about e.
inline std::string userText(const std::exception& e) {
  if (dynamic_cast<const UserMessage*>(&e)) return e.what();
  return std::string(kFailureMessage);
}

}  // namespace common
