/*
 * Adapters from each authority's signing frame to IKeyFrame. Each holds a reference to its frame,
 * forwards the key operations that frame offers and narrows IKeyFrame's common argument lists to
 * what the frame's own calls take. Operations a class does not override go to IKeyFrame's
 * versions, so the wrap and unwrap steps call through one interface whatever the authority.
 */
#pragma once
// The four signing frames as the key steps of the encryption see them: each forwards the
// operations its authority has and leaves the others to IKeyFrame's "no such operation".
#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"
#include "workspace/key_wrap.h"

namespace quenby {

// Passes every argument through, including the phone method's out-parameters and all six of
// SaveKeyInfoFile's.
class HrptKeyFrame : public IKeyFrame {
 public:
  explicit HrptKeyFrame(THRPTFrm& frame) : f_(frame) {}

  std::string GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                        const std::string& encrypt_info) override {
    return f_.GetDesKey(desKey, encrypt_type, encrypt_info);
  }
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
  THRPTFrm& f_;
};

// FJCA_KT wraps through GetDesKey_new, which takes only the key, rather than GetDesKey.
class KtKeyFrame : public IKeyFrame {
 public:
  explicit KtKeyFrame(TKTCAFrm& frame) : f_(frame) {}

  std::string GetDesKey_new(const std::string& desKey) override { return f_.GetDesKey_new(desKey); }
  std::string GetDecryptKey(const std::string& wrapped) override { return f_.GetDecryptKey(wrapped); }
  // IsApp, key serial and user name are accepted for the common signature and dropped; the frame
  // gets the first three.
  bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId, const std::string& encrytypeinfo,
                       bool, const std::string&, const std::string&) override {
    return f_.SaveKeyInfoFile(fileName, gBidForId, encrytypeinfo);
  }

 private:
  TKTCAFrm& f_;
};

// Has no GetDecryptKey override; encrypt_type and encrypt_info reach BJCA's GetDesKey, while its
// SaveKeyInfoFile gets only the file name and bid id.
class BjcaKeyFrame : public IKeyFrame {
 public:
  explicit BjcaKeyFrame(TBJCAFrm& frame) : f_(frame) {}

  std::string GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                        const std::string& encrypt_info) override {
    return f_.GetDesKey(desKey, encrypt_type, encrypt_info);
  }
  bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId, const std::string&, bool,
                       const std::string&, const std::string&) override {
    return f_.SaveKeyInfoFile(fileName, gBidForId);
  }

 private:
  TBJCAFrm& f_;
};

class FjcaKeyFrame : public IKeyFrame {
 public:
  explicit FjcaKeyFrame(TFJCAFrm& frame) : f_(frame) {}

  // The type and info arguments are unnamed and ignored, as FJCA's GetDesKey takes the key alone.
  std::string GetDesKey(const std::string& desKey, const std::string&, const std::string&) override {
    return f_.GetDesKey(desKey);
  }
  std::string GetDecryptKey(const std::string& wrapped) override { return f_.GetDecryptKey(wrapped); }
  bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId, const std::string&, bool,
                       const std::string&, const std::string&) override {
    return f_.SaveKeyInfoFile(fileName, gBidForId);
  }
  // Only this adapter overrides the key open and close calls, so only FJCA reaches its frame's.
  bool FJCA_OpenKey() override { return f_.FJCA_OpenKey(); }
  bool FJCA_CloseKey() override { return f_.FJCA_CloseKey(); }

 private:
  TFJCAFrm& f_;
};

}  // namespace quenby
