/*
 * Gives each OpenSSL type a std::unique_ptr alias whose deleter calls that type's free function,
 * chosen at compile time through the template argument.
 */
#pragma once
// OpenSSL objects owned by std::unique_ptr, each freed by its own free function.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace quenby::softca {

template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* p) const { Free(p); }
};

// Frees every certificate on the stack as well as the stack itself, so an X509StackPtr owns its
// certificates.
inline void freeX509Stack(STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); }
// BIO_free returns int, so it cannot be the void(*)(BIO*) the deleter template takes; this wrapper
// has that type.
inline void freeBio(BIO* b) { BIO_free(b); }

using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, freeBio>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslFree<CMS_ContentInfo, CMS_ContentInfo_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), OpenSslFree<STACK_OF(X509), freeX509Stack>>;
using P12Ptr = std::unique_ptr<PKCS12, OpenSslFree<PKCS12, PKCS12_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, OpenSslFree<ASN1_OBJECT, ASN1_OBJECT_free>>;
using Asn1TypePtr = std::unique_ptr<ASN1_TYPE, OpenSslFree<ASN1_TYPE, ASN1_TYPE_free>>;

}  // namespace quenby::softca
