#pragma once
// The software CA as the program's certificate authority: each frame's controls over their
// own key session on the configured key store. The configuration ("softca.ini" or the
// environment) is read again for every frame, so a key store set up while the program runs
// counts from the next frame on.
#include <filesystem>
#include <functional>
#include <string>

#include "controls/certificate_authority.h"

namespace quenby::softca {

class SoftwareCa : public ICertificateAuthority {
 public:
  // programFolder: where "softca.ini" lies. hardwareInfo: what the certificate client reports
  // as the machine's hardware (the fingerprint routine's text).
  SoftwareCa(std::filesystem::path programFolder, std::function<std::string()> hardwareInfo);

  std::unique_ptr<IHrptControls> CreateHrptControls(ISoftCaPrompt& prompt) override;
  std::unique_ptr<IKtControls> CreateKtControls(ISoftCaPrompt& prompt) override;
  std::unique_ptr<IBjcaControls> CreateBjcaControls(ISoftCaPrompt& prompt) override;
  std::unique_ptr<IFjcaControls> CreateFjcaControls(ISoftCaPrompt& prompt) override;

 private:
  std::filesystem::path programFolder_;
  std::function<std::string()> hardwareInfo_;
};

}  // namespace quenby::softca
