/*
 * Backs the seal control and the certificate application control with the software key store.
 * SoftPdfOcx forwards to a SoftSealDocument: its constructor maps tool ids to document actions and
 * document events to the connected listener. SoftXtxApp reads containers through the KeySession
 * and builds signed envelopes. certificateExtension is the OpenSSL-based reader behind
 * SOF_GetCertInfoByOid.
 */
#include "platform/softca/soft_bjca_controls.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "common/base64.h"
#include "common/datetime.h"
#include "common/hex.h"
#include "platform/softca/cms_recipients.h"
#include "platform/softca/key_use.h"
#include "platform/softca/openssl_ptr.h"

namespace quenby::softca {

namespace {}  // namespace

std::string certificateExtension(const std::string& certificateDer, const std::string& oid) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(certificateDer.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
  // With no_name set to 1, only a dotted numeric identifier is accepted, never a short or long
  // name.
  Asn1ObjectPtr obj(OBJ_txt2obj(oid.c_str(), 1));
  if (!cert || !obj) {
    // Clears the error queue so a failure here does not show up in later OpenSSL calls on this
    // thread.
    ERR_clear_error();
    return {};
  }
  // Searching from -1 finds the first extension with this identifier.
  int index = X509_get_ext_by_OBJ(cert.get(), obj.get(), -1);
  if (index < 0) return {};
  ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(cert.get(), index));
  const unsigned char* bytes = ASN1_STRING_get0_data(data);
  long length = ASN1_STRING_length(data);
  // The extension's value is DER; a string type gives its text.
  const unsigned char* q = bytes;
  Asn1TypePtr value(d2i_ASN1_TYPE(nullptr, &q, length));
  ERR_clear_error();
  // The value counts as a string only if one ASN.1 item uses up all of its bytes. Anything else,
  // for example an INTEGER or a SEQUENCE, falls through to the hex of the raw bytes.
  if (value && q == bytes + length) {
    switch (value->type) {
      case V_ASN1_UTF8STRING:
      case V_ASN1_PRINTABLESTRING:
      case V_ASN1_IA5STRING:
      case V_ASN1_OCTET_STRING: {
        const ASN1_STRING* s = value->value.asn1_string;
        return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                           static_cast<size_t>(ASN1_STRING_length(s)));
      }
      default: break;
    }
  }
  return common::hexEncode(bytes, static_cast<size_t>(length));
}

// ---- seal control ----

SoftPdfOcx::SoftPdfOcx(KeySession& session) : doc_(session, SoftSealDocument::Storage::InPlace) {
  // Each entry pairs a tool id, which onTool dispatches on, with its label. An id that is not
  // listed does nothing.
  doc_.tools() = {{"1", "电子签章", 0}, {"2", "骑缝章", 52}, {"3", "批量验证", 51}};
  doc_.onTool = [this](const std::string& number) {
    if (number == "1")
      doc_.placeKeySeal(false);
    else if (number == "2")
      doc_.placeKeySeal(true);
    else if (number == "3")
      doc_.checkAllSeals();
  };
  // Placement and removal reach the listener only after Connect; before that they are dropped.
  doc_.onPlaced = [this](int) {
    if (events_) events_->PDFOcx1AddSignature();
  };
  doc_.onRemoved = [this](int) {
    if (events_) events_->PDFOcx1DelSignature();
  };
}

int SoftPdfOcx::OpenLocalFile(const std::string& cFileName, int bIsVerify) {
  try {
    doc_.open(cFileName);
  } catch (const std::exception&) {
    // The reason is a library's own text; the user is told which file.
    doc_.message(cFileName.empty() ? std::string("文档无法打开：没有指定文档") : "文档无法打开：" + cFileName);
    return 0;
  }
  // Seals are checked only after a successful open; a failed open has already returned 0.
  if (bIsVerify) doc_.checkAllSeals();
  return 1;
}

int SoftPdfOcx::CloseFile() {
  doc_.close();
  return 1;
}

std::string SoftPdfOcx::GetCoordinate() {
  if (!doc_.isOpen()) return {};
  // Empty while no document is open.
  return formatPosition(doc_.page(), 1, 0.0, 0.0);
}

int SoftPdfOcx::SetCoordinate(const std::string& cCoordinate) {
  // Returns 0, leaving the page as it was, when the text names no page or no document is open.
  auto page = positionPage(cCoordinate, 1);
  if (!page || !doc_.isOpen()) return 0;
  doc_.goToPage(*page);
  return 1;
}

// ---- certificate application control ----

SoftXtxApp::SoftXtxApp(KeySession& session) : session_(session) {}

std::string SoftXtxApp::SOF_GetUserList() {
  std::string list;
  // Each entry is terminated, not separated. Two containers give "A||1&&&B||2&&&", and no
  // containers give an empty string.
  for (const Container& c : session_.store().containers()) list += c.certificate.subjectName + "||" + c.id + "&&&";
  return list;
}

std::string SoftXtxApp::SOF_ExportUserCert(const std::string& CertID) {
  auto c = session_.store().find(CertID);
  return c ? common::base64Encode(c->certificate.der) : std::string();
}

std::string SoftXtxApp::SOF_ExportExChangeUserCert(const std::string& CertID) { return SOF_ExportUserCert(CertID); }

std::string SoftXtxApp::SOF_GetCertInfoByOid(const std::string& Cert, const std::string& Oid) {
  auto der = common::base64Decode(Cert);
  // Text that does not decode, or decodes to nothing, yields an empty result without touching
  // OpenSSL.
  if (!der || der->empty()) return {};
  return certificateExtension(*der, Oid);
}

bool SoftXtxApp::SetUserConfig(int type_, const std::string& strConfig) {
  // A later call for the same type replaces the earlier value; it always reports success.
  config_[type_] = strConfig;
  return true;
}

std::string SoftXtxApp::config(int type_) const {
  auto it = config_.find(type_);
  return it == config_.end() ? std::string() : it->second;
}

std::string SoftXtxApp::SOF_SignEnvelope(const std::string& CertID, const std::string& Cert,
                                         const std::string& inData) {
  auto c = session_.store().find(CertID);
  if (!c) return {};
  const auto now = common::now();
  // The container's certificate signs the envelope; every recipient's, its own among them,
  // must serve for encryption.
  if (auto refusal = refuseKeyUse(c->certificate, KeyUse::Encryption, now); refusal && refusal->outsideValidity) {
    session_.prompt().ShowMessage(refusal->text);
    return {};
  }
  std::vector<std::string> recipients;
  size_t start = 0;
  // Splits the list on ';'. An empty list or a trailing ';' yields an empty entry, so the result
  // is empty. For example, "A;B;" fails on its third, empty entry.
  while (start <= Cert.size()) {
    size_t end = Cert.find(';', start);
    if (end == std::string::npos) end = Cert.size();
    auto der = common::base64Decode(Cert.substr(start, end - start));
    // A recipient that is missing or no certificate would leave the bid unopenable for it:
    // nothing, before any PIN.
    if (!der || der->empty()) return {};
    try {
      // A certificate that cannot be read throws KeyStoreError and gives an empty result with no
      // message. A readable one that may not be encrypted for is refused with its text.
      if (auto refusal = refuseKeyUse(readCertificate(*der), KeyUse::Encryption, now)) {
        session_.prompt().ShowMessage(refusal->text);
        return {};
      }
    } catch (const KeyStoreError&) {
      return {};
    }
    recipients.push_back(*der);
    start = end + 1;
  }
  // The PIN is asked only after every recipient has passed, so a bad list never prompts.
  if (!session_.loggedIn(c->id)) {
    auto pin = session_.prompt().AskPin(c->certificate.subjectName);
    if (!pin) return {};
    try {
      session_.login(c->id, *pin);
    } catch (const WrongPin&) {
      session_.prompt().ShowMessage("PIN码错误");
      return {};
    } catch (const KeyStoreError& e) {
      session_.prompt().ShowMessage(e.what());
      return {};
    }
  }
  const UnlockedKey* key = session_.key(c->id);
  try {
    return signAndWrap(inData, key->key(), key->certificate(), recipients);
  } catch (const EnvelopeError& e) {
    session_.prompt().ShowMessage(e.what());
    return {};
  }
}

}  // namespace quenby::softca
