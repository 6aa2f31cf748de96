/*
 * Builds CMS envelopes for a list of recipient certificates, optionally around signed data.
 * certificates turns the DER list into an owned X509 stack, envelop encrypts the data with
 * AES-256-CBC for all of them, and der serialises the result. wrapForCertificates Base64-encodes
 * that envelope, while signAndWrap first makes signed data with the sender's key and then envelops
 * its DER. Errors throw EnvelopeError after the OpenSSL error queue is cleared.
 */
#include "platform/softca/cms_recipients.h"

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

[[noreturn]] void fail(const std::string& what) {
  ERR_clear_error();
  throw EnvelopeError(what);
}

std::string bioBytes(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len > 0 ? len : 0));
}

// Each DER must be read to its last byte, so a readable certificate followed by extra bytes is
// refused. A certificate that fails is freed before the throw, and those already pushed go with
// the stack, since X509StackPtr frees its certificates.
X509StackPtr certificates(const std::vector<std::string>& ders) {
  if (ders.empty()) fail("没有数字信封的接收证书");
  X509StackPtr stack(sk_X509_new_null());
  if (!stack) fail("内存不足");
  for (const std::string& der : ders) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
      X509_free(cert);
      fail("加密证书格式错误");
    }
    sk_X509_push(stack.get(), cert);
  }
  return stack;
}

std::string der(CMS_ContentInfo* cms) {
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || i2d_CMS_bio(out.get(), cms) != 1) fail("数字信封生成失败");
  return bioBytes(out.get());
}

std::string envelop(const std::string& plain, const std::vector<std::string>& ders) {
  X509StackPtr recipients = certificates(ders);
  BioPtr in(BIO_new_mem_buf(plain.data(), static_cast<int>(plain.size())));
  CmsPtr cms(CMS_encrypt(recipients.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
  if (!cms) fail("数字信封生成失败");
  return der(cms.get());
}

}  // namespace

std::string wrapForCertificates(const std::string& plain, const std::vector<std::string>& certificateDers) {
  return common::base64Encode(envelop(plain, certificateDers));
}

std::string signAndWrap(const std::string& plain, EVP_PKEY* signerKey, X509* signerCert,
                        const std::vector<std::string>& certificateDers) {
  BioPtr in(BIO_new_mem_buf(plain.data(), static_cast<int>(plain.size())));
  // There are no extra certificates and no CMS_DETACHED, so the signer's certificate and the
  // content itself both go into the signed data.
  CmsPtr signedData(CMS_sign(signerCert, signerKey, nullptr, in.get(), CMS_BINARY));
  if (!signedData) fail("数字签名失败");
  return common::base64Encode(envelop(der(signedData.get()), certificateDers));
}

}  // namespace quenby::softca
