#pragma once
// The registry values the login and settings windows keep for the program: the browser
// emulation value and the compatibility layers of the executable. They mean nothing on Linux;
// they are kept in the registry file so the program's settings read back as the user left them.
#include <string>
#include <string_view>

#include "platform/registry_store.h"

namespace quenby {

inline constexpr std::string_view kBrowserEmulationKey =
    "\\Software\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr std::int64_t kBrowserEmulationValue = 11001;
inline constexpr std::string_view kCompatLayersKey =
    "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// At every start: "RUNASADMIN" joins the executable's layers (an empty or "~" value becomes
// "RUNASADMIN GDIDPISCALING DPIUNAWARE"). Registry failures are passed over.
void forceCompatLayer(RegistryStore& registry, const std::string& executablePath);

// The settings window's options as stored in the layers value.
struct CompatibilityFlags {
  bool runAsAdmin = false;
  bool overrideDpi = false;  // "替代高DPI缩放行为"
  int dpiItem = 0;  // 0 "应用程序" HIGHDPIAWARE, 1 "系统" DPIUNAWARE, 2 "系统(增强)" GDIDPISCALING DPIUNAWARE
};
// A missing key or value reads as no option chosen.
CompatibilityFlags loadCompatibilityFlags(const RegistryStore& registry, const std::string& executablePath);
// The value text: "~ " followed by " RUNASADMIN" and the DPI layers; empty when nothing is chosen.
std::string compatibilityValue(const CompatibilityFlags& flags);
// Writes compatibilityValue, or deletes the value when nothing is chosen. Throws
// std::runtime_error when the registry file cannot be written.
void saveCompatibilityFlags(RegistryStore& registry, const std::string& executablePath,
                            const CompatibilityFlags& flags);

}  // namespace quenby
