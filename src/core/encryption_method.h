#pragma once
// The encryption methods a run may use: "0" none chosen (the encryption-method window was
// closed), "ca" certificate key, "app" phone scan.
#include <string>

namespace quenby {

inline constexpr const char* kEncryNone = "0";
inline constexpr const char* kEncryKey = "ca";
inline constexpr const char* kEncryPhone = "app";

}  // namespace quenby
