/*
 * The switch lives in two places: the third line of "PathConfig.cfg", and an atomic choice for
 * this run. A choice for this run, once set, outranks the file. A successful write of the file
 * resets it to None, so the file rules again.
 */
#include "core/certificate_switch.h"

#include <string>
#include <vector>

#include "core/startup.h"
#include "platform/atomic_file.h"

namespace quenby {

bool CertificateSwitch::ignored() const {
  if (forThisRun_ != RunChoice::None) return forThisRun_ == RunChoice::Ignore;
  // The file is read at every call; a missing file or unreadable line leaves checks on.
  return readIgnoreCertErrorsSetting(folder_ / std::string(kPathConfigFileName)).value_or(false);
}

CertificateSwitch::Kept CertificateSwitch::choose(bool ignore, std::string* error) {
  const auto file = folder_ / std::string(kPathConfigFileName);
  if (auto bytes = readWholeFile(file)) {
    std::vector<std::string> lines = splitTextLines(*bytes);
    // A one-line file gains an empty second line before the choice; lines past the third are kept.
    // Each line is written back ending in "\r\n".
    if (lines.size() < 3) lines.resize(3);
    lines[2] = ignore ? "true" : "false";
    std::string out;
    for (const auto& line : lines) out += line + "\r\n";
    try {
      writeFileAtomically(file, out);
      forThisRun_ = RunChoice::None;
      return Kept::InPathConfig;
    } catch (const std::exception& e) {
      if (error) *error = e.what();
    }
  }
  // Off holds too: a file that could not be written may still say on.
  forThisRun_ = ignore ? RunChoice::Ignore : RunChoice::Check;
  return Kept::ForThisRun;
}

}  // namespace quenby
