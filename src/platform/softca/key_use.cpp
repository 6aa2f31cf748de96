/*
 * Decides a refusal in a fixed order: validity first for every use, then key usage for sealing and
 * encryption only.
 */
#include "platform/softca/key_use.h"

#include <openssl/x509v3.h>

namespace quenby::softca {

std::optional<KeyRefusal> refuseKeyUse(const CertificateInfo& cert, KeyUse use,
                                       std::chrono::system_clock::time_point at) {
  // Login adds no suffix to a validity refusal; Seal and Encryption name the use that was refused.
  const std::string refused = use == KeyUse::Seal ? "，不能盖章" : use == KeyUse::Encryption ? "，不能加密" : "";
  if (isExpired(cert, at))
    return KeyRefusal{true, "证书已过期（有效期至" + formatValidityTime(cert.notAfter) + "）" + refused};
  if (isNotYetValid(cert, at))
    return KeyRefusal{true, "证书尚未生效（生效时间" + formatValidityTime(cert.notBefore) + "）" + refused};
  if (!cert.keyUsage) return std::nullopt;  // no usage stated: every use
  if (use == KeyUse::Seal && !(*cert.keyUsage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
    return KeyRefusal{false, "证书不能用于盖章"};
  // An EC key needs the key agreement bit; any other key needs key encipherment.
  if (use == KeyUse::Encryption && !(*cert.keyUsage & (cert.ecKey ? KU_KEY_AGREEMENT : KU_KEY_ENCIPHERMENT)))
    return KeyRefusal{false, "证书不能用于加密"};
  return std::nullopt;
}

}  // namespace quenby::softca
