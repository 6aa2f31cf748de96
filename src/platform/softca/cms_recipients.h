#pragma once
// CMS structures for several recipients and for signed envelopes, as the BJCA and FJCA
// certificate controls produce them: enveloped data (AES-256-CBC, the content key for every
// recipient's certificate), optionally around signed data made with the sender's key. Carried
// as one line of Base64 over DER; `openssl cms -decrypt` opens the envelope with any
// recipient's key and `openssl cms -verify` checks the signed content inside.
#include <string>
#include <vector>

#include "platform/softca/cms_envelope.h"

namespace quenby::softca {

// Throws EnvelopeError for an empty list or a certificate that cannot be read.
std::string wrapForCertificates(const std::string& plain, const std::vector<std::string>& certificateDers);
// Signs the data (signed data with the signer's certificate, content included), then
// envelops the DER of that for the recipients.
std::string signAndWrap(const std::string& plain, EVP_PKEY* signerKey, X509* signerCert,
                        const std::vector<std::string>& certificateDers);

}  // namespace quenby::softca
