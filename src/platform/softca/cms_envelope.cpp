/*
 * Builds and opens single-recipient CMS envelopes. wrapForCertificate parses the DER certificate,
 * encrypts the data with AES-256-CBC for it and returns Base64 of the DER result; unwrapWithKey
 * reverses that with an unlocked key. Every failure goes through fail, which empties OpenSSL's
 * error queue before throwing EnvelopeError, so no stale error is left behind for later OpenSSL
 * calls.
 */
#include "platform/softca/cms_envelope.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "common/base64.h"
#include "platform/softca/openssl_ptr.h"

namespace quenby::softca {

namespace {

// The bytes written to a memory BIO; a zero or negative length gives an empty string.
std::string bioBytes(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len > 0 ? len : 0));
}

[[noreturn]] void fail(const std::string& what) {
  ERR_clear_error();
  throw EnvelopeError(what);
}

}  // namespace

std::string wrapForCertificate(const std::string& plain, const std::string& certificateDer) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(certificateDer.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
  if (!cert) fail("加密证书格式错误");
  STACK_OF(X509)* recipients = sk_X509_new_null();
  if (!recipients) fail("内存不足");
  // The stack only borrows the certificate: sk_X509_free below frees the stack alone, and X509Ptr
  // frees the certificate.
  sk_X509_push(recipients, cert.get());
  BioPtr in(BIO_new_mem_buf(plain.data(), static_cast<int>(plain.size())));
  // CMS_BINARY keeps the bytes exactly as they are, with no text line-ending translation.
  CmsPtr cms(CMS_encrypt(recipients, in.get(), EVP_aes_256_cbc(), CMS_BINARY));
  sk_X509_free(recipients);
  if (!cms) fail("数字信封生成失败");
  BioPtr out(BIO_new(BIO_s_mem()));
  if (i2d_CMS_bio(out.get(), cms.get()) != 1) fail("数字信封生成失败");
  return common::base64Encode(bioBytes(out.get()));
}

std::string unwrapWithKey(const std::string& base64Envelope, EVP_PKEY* key, X509* certificate) {
  auto der = common::base64Decode(base64Envelope);
  if (!der || der->empty()) fail("数字信封格式错误");
  BioPtr in(BIO_new_mem_buf(der->data(), static_cast<int>(der->size())));
  CmsPtr cms(d2i_CMS_bio(in.get(), nullptr));
  if (!cms) fail("数字信封格式错误");
  // Signed data and other CMS types are refused before any decryption is tried.
  if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_enveloped) fail("数字信封格式错误");
  BioPtr out(BIO_new(BIO_s_mem()));
  // Without the certificate OpenSSL would try every recipient and hide a wrong key behind
  // random output; with it a foreign envelope is refused.
  if (CMS_decrypt(cms.get(), key, certificate, nullptr, out.get(), CMS_BINARY) != 1)
    fail("数字信封解密失败，证书不匹配");
  return bioBytes(out.get());
}

}  // namespace quenby::softca
