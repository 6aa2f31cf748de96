#pragma once
// The file key wrapped for a certificate as a CMS enveloped-data structure (AES-256-CBC for the
// content, the certificate's key for the content key), carried as one line of Base64 over DER.
// `openssl cms -decrypt -inform DER` opens it with the matching private key.
#include <stdexcept>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace quenby::softca {

class EnvelopeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// certificateDer: the recipient's certificate, whose use the caller has checked (key_use.h).
// Throws EnvelopeError.
std::string wrapForCertificate(const std::string& plain, const std::string& certificateDer);
// Opens a Base64 envelope with the private key (and its certificate, to pick the recipient).
// Throws EnvelopeError for text that is not an envelope or not for this key.
std::string unwrapWithKey(const std::string& base64Envelope, EVP_PKEY* key, X509* certificate);

}  // namespace quenby::softca
