/*
 * Builds each frame's set of controls. configOf reads the configuration again on every Create call
 * and throws ControlNotInstalled when no key store is configured. Each set owns one KeySession
 * through a private SessionHolder base, and all of the set's controls share it by reference. The
 * HRPT set pairs SoftSealApplication with a certificate client and an async service, each given
 * its own CloudService on the configured URL; the KT, BJCA and FJCA sets pair a seal or document
 * control with a certificate control.
 */
#include "platform/softca/software_ca.h"

#include <optional>

#include "platform/softca/key_session.h"
#include "platform/softca/soft_bjca_controls.h"
#include "platform/softca/soft_cert_async.h"
#include "platform/softca/soft_cert_client.h"
#include "platform/softca/soft_fjca_controls.h"
#include "platform/softca/soft_kt_controls.h"
#include "platform/softca/soft_seal_application.h"
#include "platform/softca/softca_config.h"

namespace quenby::softca {

namespace {

SoftCaConfig configOf(const std::filesystem::path& folder) {
  std::optional<SoftCaConfig> config = loadSoftCaConfig(folder);
  if (!config) throw ControlNotInstalled("电子签章客户端未安装或未配置（softca.ini）");
  return *config;
}

// The session comes first so that the controls over it go before it.
struct SessionHolder {
  SessionHolder(const SoftCaConfig& config, ISoftCaPrompt& prompt) : session(KeyStore(config.keyStore), prompt) {}
  KeySession session;
};

class HrptControls : public IHrptControls, private SessionHolder {
 public:
  // Members are built in declaration order, so async_ exists before client_ receives its address.
  HrptControls(const SoftCaConfig& config, ISoftCaPrompt& prompt, std::function<std::string()> hardware)
      : SessionHolder(config, prompt),
        async_(CloudService(config.cloudUrl)),
        client_(session, CloudService(config.cloudUrl), &async_, std::move(hardware)),
        app_(session, CloudService(config.cloudUrl)) {}
  // Detaching the viewport in the body happens before any member or the session is destroyed.
  ~HrptControls() override { app_.SetViewport(nullptr); }
  void SetViewport(ISealViewport* viewport) override { app_.SetViewport(viewport); }
  ISealViewportOwner& ViewportOwner() override { return app_; }
  ISPApplication& SPApplication() override { return app_; }
  IRSCertSafe& CertSafe() override { return client_; }
  IRSAsync& Async() override { return async_; }

 private:
  SoftCertAsync async_;
  SoftCertClient client_;
  SoftSealApplication app_;
};

class KtControls : public IKtControls, private SessionHolder {
 public:
  KtControls(const SoftCaConfig& config, ISoftCaPrompt& prompt)
      : SessionHolder(config, prompt), seal_(session), sof_(session) {}
  ~KtControls() override { seal_.SetViewport(nullptr); }
  void SetViewport(ISealViewport* viewport) override { seal_.SetViewport(viewport); }
  // The viewport reports clicks to the seal control's own owner object, not to the control itself.
  ISealViewportOwner& ViewportOwner() override { return seal_.viewportOwner(); }
  IKTSEDocAxEx& SealControl() override { return seal_; }
  IKTSOF& Sof() override { return sof_; }

 private:
  SoftKtSealControl seal_;
  SoftKtSof sof_;
};

class BjcaControls : public IBjcaControls, private SessionHolder {
 public:
  BjcaControls(const SoftCaConfig& config, ISoftCaPrompt& prompt)
      : SessionHolder(config, prompt), ocx_(session), xtx_(session) {}
  ~BjcaControls() override { ocx_.SetViewport(nullptr); }
  void SetViewport(ISealViewport* viewport) override { ocx_.SetViewport(viewport); }
  ISealViewportOwner& ViewportOwner() override { return ocx_.viewportOwner(); }
  IPDFOcx& PdfOcx() override { return ocx_; }
  IXTXApp& XtxApp() override { return xtx_; }

 private:
  SoftPdfOcx ocx_;
  SoftXtxApp xtx_;
};

class FjcaControls : public IFjcaControls, private SessionHolder {
 public:
  FjcaControls(const SoftCaConfig& config, ISoftCaPrompt& prompt)
      : SessionHolder(config, prompt), reader_(session), fun_(session) {}
  ~FjcaControls() override { reader_.SetViewport(nullptr); }
  void SetViewport(ISealViewport* viewport) override { reader_.SetViewport(viewport); }
  ISealViewportOwner& ViewportOwner() override { return reader_.viewportOwner(); }
  IPDFReader& PdfReader() override { return reader_; }
  IFJCA_FUN_GT& Functions() override { return fun_; }

 private:
  SoftPdfReader reader_;
  SoftFjcaFun fun_;
};

}  // namespace

// No configuration is read here, so construction succeeds even without "softca.ini".
SoftwareCa::SoftwareCa(std::filesystem::path programFolder, std::function<std::string()> hardwareInfo)
    : programFolder_(std::move(programFolder)), hardwareInfo_(std::move(hardwareInfo)) {}

std::unique_ptr<IHrptControls> SoftwareCa::CreateHrptControls(ISoftCaPrompt& prompt) {
  // Only the HRPT set receives the hardware routine; each set gets its own copy of the function.
  return std::make_unique<HrptControls>(configOf(programFolder_), prompt, hardwareInfo_);
}

std::unique_ptr<IKtControls> SoftwareCa::CreateKtControls(ISoftCaPrompt& prompt) {
  return std::make_unique<KtControls>(configOf(programFolder_), prompt);
}

std::unique_ptr<IBjcaControls> SoftwareCa::CreateBjcaControls(ISoftCaPrompt& prompt) {
  return std::make_unique<BjcaControls>(configOf(programFolder_), prompt);
}

std::unique_ptr<IFjcaControls> SoftwareCa::CreateFjcaControls(ISoftCaPrompt& prompt) {
  return std::make_unique<FjcaControls>(configOf(programFolder_), prompt);
}

}  // namespace quenby::softca
