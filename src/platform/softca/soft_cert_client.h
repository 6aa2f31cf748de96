#pragma once
// The software CA as the certificate client: every operation answers a JSON text whose
// "code" is "0000" on success, with "msg" and "data". Key operations work on the key store
// through the shared key session; cloud operations go to the cloud signing service.
// Codes of refusals: 1001 no certificate, 1002 not logged in, 1003 wrong PIN, 1004 cancelled,
// 1005 certificate expired or not yet valid, 1007 no such container, 1008 no white list,
// 1009 not on the white list, 1010 hardware information unavailable, 2001 encryption failed
// (also for a certificate whose key usage forbids it),
// 2002 decryption failed, 3001 cloud service unreachable, 3002 QR code failed, 4001 bad
// certificate, 4002 unknown certificate information type.
#include <functional>
#include <string>

#include "controls/controls.h"
#include "platform/softca/cloud_service.h"
#include "platform/softca/key_session.h"

namespace quenby::softca {

class SoftCertAsync;

class SoftCertClient : public IRSCertSafe {
 public:
  static constexpr const char* Version = "5.0.1.0";

  SoftCertClient(KeySession& session, CloudService cloud, SoftCertAsync* async,
                 std::function<std::string()> hardwareInfo);

  std::string RS_ConfigParameters(const std::string& cmd, const std::string& val) override;
  std::string RS_GetVersion() override;
  std::string RS_GetUserList() override;
  std::string RS_KeyGetKeySn() override;
  std::string RS_KeyGetKeySnExt(const std::string& containerId) override;
  std::string RS_CertLogin(const std::string& containerId, const std::string& password) override;
  std::string RS_KeyStatus(const std::string& containerId) override;
  std::string RS_GetKeyIdent() override;
  std::string RS_GetCertBase64String(const std::string& containerId, int certType) override;
  std::string RS_KeyEncryptData(const std::string& rsKey, const std::string& certBase64) override;
  std::string RS_KeyDecryptData(const std::string& encRsKey, const std::string& containerId) override;
  std::string RS_GetCertInfo(const std::string& certBase64, const std::string& type_) override;
  std::string RS_HardwareInfo() override;
  std::string RS_CheckCertInWhiteList() override;
  std::string RS_GetTransid(const std::string& joinCode) override;
  std::string RS_CloudEncryptAuth(const std::string& transid) override;
  std::string RS_GreateQRCode(const std::string& qrcode, const std::string& path) override;
  std::string RS_CloudGetAuth(const std::string& transid) override;
  std::string RS_CloudEncryptData(const std::string& reachKey, const std::string& transid,
                                  const std::string& token) override;

  const std::string& bussName() const { return bussName_; }

 private:
  KeySession& session_;
  CloudService cloud_;
  SoftCertAsync* async_;
  std::function<std::string()> hardwareInfo_;
  std::string bussName_;
};

}  // namespace quenby::softca
