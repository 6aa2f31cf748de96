/*
 * The executable's value under the layers key is a space-separated list of layer names. Loading
 * searches that text for names. compatibilityValue builds the text from the flags, and saving
 * writes it or deletes the value. forceCompatLayer works apart from the flags and only adds
 * RUNASADMIN.
 */
#include "core/compat_flags.h"

namespace quenby {

namespace {

// Every byte up to the space character counts as blank; the unsigned cast keeps bytes above 127
// from being trimmed.
std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

}  // namespace

void forceCompatLayer(RegistryStore& registry, const std::string& executablePath) {
  try {
    // When the key cannot be made, nothing is written; registry exceptions end in the empty catch
    // below.
    if (!registry.createKey(kCompatLayersKey)) return;
    std::string value = registry.readString(kCompatLayersKey, executablePath).value_or("");
    std::string t = trimmed(value);
    // A value of only blanks or "~" gets the full default; any other value gains RUNASADMIN once,
    // so "~ HIGHDPIAWARE" becomes "~ HIGHDPIAWARE RUNASADMIN".
    if (t.empty() || t == "~")
      value = "RUNASADMIN GDIDPISCALING DPIUNAWARE";
    else if (value.find("RUNASADMIN") == std::string::npos)
      value += " RUNASADMIN";
    registry.writeString(kCompatLayersKey, executablePath, value);
  } catch (const std::exception&) {
  }
}

CompatibilityFlags loadCompatibilityFlags(const RegistryStore& registry, const std::string& executablePath) {
  CompatibilityFlags f;
  if (!registry.keyExists(kCompatLayersKey)) return f;
  std::string value = registry.readString(kCompatLayersKey, executablePath).value_or("");
  f.runAsAdmin = value.find("RUNASADMIN") != std::string::npos;
  // The longer text is tested first because it contains "DPIUNAWARE"; the other order would read
  // item 2 as item 1.
  if (value.find("GDIDPISCALING DPIUNAWARE") != std::string::npos) {
    f.overrideDpi = true;
    f.dpiItem = 2;
  } else if (value.find("DPIUNAWARE") != std::string::npos) {
    f.overrideDpi = true;
    f.dpiItem = 1;
  } else if (value.find("HIGHDPIAWARE") != std::string::npos) {
    f.overrideDpi = true;
    f.dpiItem = 0;
  }
  return f;
}

std::string compatibilityValue(const CompatibilityFlags& flags) {
  std::string text;
  if (flags.runAsAdmin) text += " RUNASADMIN";
  if (flags.overrideDpi) {
    static const char* const layers[] = {"HIGHDPIAWARE", "DPIUNAWARE", "GDIDPISCALING DPIUNAWARE"};
    // A dpiItem outside 0..2 is written as HIGHDPIAWARE.
    int item = flags.dpiItem >= 0 && flags.dpiItem <= 2 ? flags.dpiItem : 0;
    text += std::string(" ") + layers[item];
  }
  if (trimmed(text).empty()) return {};
  // runAsAdmin with item 2 gives "~  RUNASADMIN GDIDPISCALING DPIUNAWARE", which loads back as the
  // same flags.
  return "~ " + text;
}

void saveCompatibilityFlags(RegistryStore& registry, const std::string& executablePath,
                            const CompatibilityFlags& flags) {
  std::string value = compatibilityValue(flags);
  // An empty text deletes the value, which loads back as no option chosen.
  if (value.empty())
    registry.deleteValue(kCompatLayersKey, executablePath);
  else
    registry.writeString(kCompatLayersKey, executablePath, value);
}

}  // namespace quenby
