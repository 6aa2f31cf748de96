/*
 * Reads a folder of PKCS#12 containers without their PINs and opens them with one. containers
 * scans for "*.p12" files. find checks the id, "inserted.txt" and the file, then takes the
 * certificate from the container's unencrypted part or from "<id>.pem" and reads its fields with
 * readCertificate. unlock applies the same checks and then needs the PIN to yield an UnlockedKey.
 * whiteListed compares a certificate's fingerprints with "whitelist.txt".
 */
#include "platform/softca/key_store.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/ascii.h"
#include "common/datetime.h"
#include "common/hex.h"
#include "platform/softca/openssl_ptr.h"

namespace quenby::softca {
namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary. A file that cannot be opened throws KeyStoreError, which find
// turns into nullopt.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw KeyStoreError("无法读取文件: " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the first entry of that kind, converted to UTF-8. The result is empty when the name
// lacks the entry or the conversion fails.
std::string nameEntry(const X509_NAME* name, int nid) {
  int idx = X509_NAME_get_index_by_NID(name, nid, -1);
  if (idx < 0) return {};
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
  unsigned char* utf8 = nullptr;
  int len = ASN1_STRING_to_UTF8(&utf8, data);
  if (len < 0) return {};
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
  OPENSSL_free(utf8);
  return out;
}

// ASN1_TIME_to_tm yields UTC fields, so timegm, not mktime, turns them into a time point without
// adding the local offset.
std::chrono::system_clock::time_point asnTime(const ASN1_TIME* t) {
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) throw KeyStoreError("证书有效期无法读取");
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::string certDer(X509* cert) {
  unsigned char* buf = nullptr;
  // With buf null, i2d_X509 allocates the buffer itself; OPENSSL_free releases it after the copy.
  int len = i2d_X509(cert, &buf);
  if (len <= 0) throw KeyStoreError("证书无法编码");
  std::string out(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
  OPENSSL_free(buf);
  return out;
}

P12Ptr loadP12(const fs::path& file) {
  std::string bytes = readAll(file);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size()));
  if (!p12) {
    ERR_clear_error();
    throw KeyStoreError("证书容器已损坏: " + file.filename().string());
  }
  return P12Ptr(p12);
}

// The certificate carried unencrypted in the container (the one matching its key when the
// file says so, else the first one).
std::optional<std::string> plainCertificate(PKCS12* p12) {
  // Only NID_pkcs7_data safes are read: they are unencrypted, while encrypted safes would need the
  // PIN.
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
  if (!safes) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::optional<std::string> first, withKeyId;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_data) continue;
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(p7);
    if (!bags) continue;
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
      PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
      if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag) continue;
      X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
      if (!cert) continue;
      std::string der = certDer(cert);
      X509_free(cert);
      if (!first) first = der;
      // A bag with a localKeyID attribute holds the certificate paired with the key. The first
      // such bag wins over the first bag overall.
      if (!withKeyId && PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID)) withKeyId = der;
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  // Keeps errors from skipped safes and bags out of OpenSSL's error queue.
  ERR_clear_error();
  return withKeyId ? withKeyId : first;
}

std::optional<std::string> pemCertificate(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::string bytes = readAll(file);
  BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!cert) {
    ERR_clear_error();
    return std::nullopt;
  }
  std::string der = certDer(cert);
  X509_free(cert);
  return der;
}

// The hex digits of a line; a line as `openssl x509 -fingerprint` prints it
// ("sha256 Fingerprint=AB:CD:...") counts from after its '='.
std::string normaliseFingerprint(std::string line) {
  // Example: "sha256 Fingerprint=ab:cd:ef # old" loses its comment, keeps "ab:cd:ef " after the
  // last '=' and gives "ABCDEF". Without the cut at '=', the hex letters and digits of "sha256"
  // would count too.
  line = line.substr(0, line.find('#'));
  if (auto eq = line.rfind('='); eq != std::string::npos) line.erase(0, eq + 1);
  std::string out;
  for (char c : line)
    if (std::isxdigit(static_cast<unsigned char>(c))) out += common::asciiUpper(c);
  return out;
}

}  // namespace

UnlockedKey::UnlockedKey(EVP_PKEY* key, X509* cert) : key_(key), cert_(cert) {}
// The object owns both pointers returned by PKCS12_parse and frees each of them once, which is why
// copying is deleted.
UnlockedKey::~UnlockedKey() {
  EVP_PKEY_free(key_);
  X509_free(cert_);
}

bool isSafeContainerId(const std::string& id) {
  // Any "..", not only a whole id of "..", is refused, as are both separators and NUL, so folder_
  // / (id + ".p12") stays inside the folder.
  if (id.empty() || id == "." || id == "..") return false;
  return id.find_first_of("/\\") == std::string::npos && id.find('\0') == std::string::npos &&
         id.find("..") == std::string::npos;
}

CertificateInfo readCertificate(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) {
    ERR_clear_error();
    throw KeyStoreError("证书格式错误");
  }
  CertificateInfo info;
  // asnTime can throw; the catch frees the certificate before passing the error on.
  try {
    info.der = der;
    info.subjectName = nameEntry(X509_get_subject_name(cert), NID_commonName);
    info.issuerOrg = nameEntry(X509_get_issuer_name(cert), NID_organizationName);
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    info.serialHex = common::hexEncode(ASN1_STRING_get0_data(serial), static_cast<size_t>(ASN1_STRING_length(serial)));
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    X509_digest(cert, EVP_sha1(), md, &mdLen);
    info.sha1Hex = common::hexEncode(md, mdLen);
    X509_digest(cert, EVP_sha256(), md, &mdLen);
    info.sha256Hex = common::hexEncode(md, mdLen);
    info.notBefore = asnTime(X509_get0_notBefore(cert));
    info.notAfter = asnTime(X509_get0_notAfter(cert));
    // X509_get_key_usage gives UINT32_MAX when the certificate has no key usage extension.
    // keyUsage then stays empty, which refuseKeyUse reads as every use allowed.
    if (const uint32_t usage = X509_get_key_usage(cert); usage != UINT32_MAX) info.keyUsage = usage;
    const EVP_PKEY* publicKey = X509_get0_pubkey(cert);
    info.ecKey = publicKey && EVP_PKEY_get_base_id(publicKey) == EVP_PKEY_EC;
  } catch (...) {
    X509_free(cert);
    throw;
  }
  X509_free(cert);
  return info;
}

// A time equal to notAfter is still valid; only a later one counts as expired.
bool isExpired(const CertificateInfo& cert, std::chrono::system_clock::time_point at) { return at > cert.notAfter; }

bool isNotYetValid(const CertificateInfo& cert, std::chrono::system_clock::time_point at) {
  return at < cert.notBefore;
}

std::string formatValidityTime(std::chrono::system_clock::time_point t) {
  common::LocalTime l = common::toLocal(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day, l.hour, l.minute, l.second);
  return buf;
}

KeyStore::KeyStore(fs::path folder) : folder_(std::move(folder)) {}

bool KeyStore::exists() const {
  std::error_code ec;
  return fs::is_directory(folder_, ec);
}

std::vector<Container> KeyStore::containers() const {
  std::vector<Container> out;
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return out;
  // Errors go to ec instead of being thrown, so an unreadable folder yields fewer containers or
  // none.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".p12") continue;
    std::string id = entry.path().stem().string();
    if (!isSafeContainerId(id)) continue;
    // find applies the inserted list and skips files that cannot be read.
    if (auto c = find(id)) out.push_back(std::move(*c));
  }
  // Sorting by id makes the order independent of the directory listing.
  std::sort(out.begin(), out.end(), [](const Container& a, const Container& b) { return a.id < b.id; });
  return out;
}

// Read at every call, so that a key plugged in or pulled while the program runs counts at once.
bool KeyStore::inserted(const std::string& id) const {
  std::ifstream in(folder_ / "inserted.txt");
  if (!in) return true;
  std::string line;
  while (std::getline(in, line)) {
    // Each line is cut at '#' and trimmed of spaces, tabs and CR, so "user1  # desk" matches the
    // id "user1". A match must be the whole remaining line.
    line = line.substr(0, line.find('#'));
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line == id) return true;
  }
  return false;
}

std::optional<Container> KeyStore::find(const std::string& id) const {
  if (!isSafeContainerId(id) || !inserted(id)) return std::nullopt;
  Container c;
  c.id = id;
  c.file = folder_ / (id + ".p12");
  std::error_code ec;
  if (!fs::is_regular_file(c.file, ec)) return std::nullopt;
  try {
    std::optional<std::string> der;
    {
      // The block frees the PKCS12 before the PEM file is read.
      P12Ptr p12 = loadP12(c.file);
      der = plainCertificate(p12.get());
    }
    if (!der) der = pemCertificate(folder_ / (id + ".pem"));
    if (!der) return std::nullopt;
    c.certificate = readCertificate(*der);
  } catch (const KeyStoreError&) {
    return std::nullopt;
  }
  fs::path picture = folder_ / (id + ".jpg");
  if (fs::is_regular_file(picture, ec)) c.sealPicture = picture;
  return c;
}

std::unique_ptr<UnlockedKey> KeyStore::unlock(const std::string& id, const std::string& pin) const {
  if (!isSafeContainerId(id)) throw KeyStoreError("证书容器不存在");
  if (!inserted(id)) throw KeyStoreError("未检测到证书，请插入证书");
  fs::path file = folder_ / (id + ".p12");
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw KeyStoreError("证书容器不存在");
  P12Ptr p12 = loadP12(file);
  // A MAC that fails with this PIN means a wrong PIN. For a container without a MAC, PKCS12_parse
  // below has to tell.
  if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), pin.c_str(), static_cast<int>(pin.size()))) {
    ERR_clear_error();
    throw WrongPin("PIN码错误");
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  // Any parse failure is also reported as WrongPin.
  if (!PKCS12_parse(p12.get(), pin.c_str(), &key, &cert, &ca)) {
    ERR_clear_error();
    throw WrongPin("PIN码错误");
  }
  // The extra chain certificates are not kept.
  sk_X509_pop_free(ca, X509_free);
  // A container with no key or no certificate is refused, after freeing whichever part did come
  // out.
  if (!key || !cert) {
    EVP_PKEY_free(key);
    X509_free(cert);
    throw KeyStoreError("证书容器中没有密钥");
  }
  return std::make_unique<UnlockedKey>(key, cert);
}

std::optional<bool> KeyStore::whiteListed(const CertificateInfo& cert) const {
  fs::path file = folder_ / "whitelist.txt";
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    std::string fp = normaliseFingerprint(line);
    if (fp.empty()) continue;
    // A line matches when it equals either the SHA-1 or the SHA-256 fingerprint. Lines that
    // normalise to nothing are skipped.
    if (fp == cert.sha1Hex || fp == cert.sha256Hex) return true;
  }
  return false;
}

}  // namespace quenby::softca
