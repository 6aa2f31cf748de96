#pragma once
// The encryption method the user chose in the encryption-method window: "0" none chosen yet
// (the main window sets it before asking), "ca" certificate key, "app" phone scan.
#include <string>

namespace quenby {

inline constexpr const char* kEncryNone = "0";
inline constexpr const char* kEncryKey = "ca";
inline constexpr const char* kEncryPhone = "app";

extern std::string gEncryType;

}  // namespace quenby
