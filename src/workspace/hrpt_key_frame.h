/*
 * Adapts a THRPTFrm to IKeyFrame by passing each HRPT key operation straight to the frame with the
 * same arguments and returning its result; operations not overridden here fall to IKeyFrame's own
 * versions.
 */
#pragma once
// The HRPT frame as the key steps of the encryption see it.
#include "signing/hrpt_frame.h"
#include "workspace/key_wrap.h"

namespace quenby {

class HrptKeyFrame : public IKeyFrame {
 public:
  explicit HrptKeyFrame(THRPTFrm& frame) : f_(frame) {}

  std::string GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                        const std::string& encrypt_info) override {
    return f_.GetDesKey(desKey, encrypt_type, encrypt_info);
  }
  // keySn and userName are the frame's own out-parameters, passed through so the frame fills them.
  std::string GetDesKey_app(const std::string& desKey, const std::string& encrypt_type,
                            const std::string& encrypt_info, std::string& keySn, std::string& userName) override {
    return f_.GetDesKey_app(desKey, encrypt_type, encrypt_info, keySn, userName);
  }
  std::string GetDecryptKey(const std::string& wrapped) override { return f_.GetDecryptKey(wrapped); }
  bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId, const std::string& encrytypeinfo,
                       bool IsApp, const std::string& aKeySn, const std::string& aUserName) override {
    return f_.SaveKeyInfoFile(fileName, gBidForId, encrytypeinfo, IsApp, aKeySn, aUserName);
  }
  std::string getCertDate() override { return f_.getCertDate(); }

 private:
  // A reference, not owned: the frame must outlive this adapter.
  THRPTFrm& f_;
};

}  // namespace quenby
