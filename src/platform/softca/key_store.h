#pragma once
// The software CA's key store: a folder of containers. A container is one PKCS#12 file
// "<id>.p12" whose password is the PIN; its certificates are readable without the PIN
// (stored unencrypted in the file, or as "<id>.pem" beside it) so that the user list and the
// certificate fields can be shown before the PIN is asked. "<id>.jpg" beside it is the
// holder's seal picture. "whitelist.txt" lists the fingerprints of certificates the platform
// accepts, one a line. "inserted.txt" lists the ids of the containers that count as keys
// plugged in, one a line; the others are kept but cannot be seen or used. Without that file
// every container counts as inserted.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace quenby::softca {

class KeyStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The PIN does not open the container.
class WrongPin : public KeyStoreError {
 public:
  using KeyStoreError::KeyStoreError;
};

struct CertificateInfo {
  std::string der;          // the certificate, DER
  std::string subjectName;  // subject CN (UTF-8)
  std::string issuerOrg;    // issuer O: the maker's identifier
  std::string serialHex;    // upper-case hex, no separators
  std::string sha1Hex;      // fingerprints, upper-case hex, no separators
  std::string sha256Hex;
  std::chrono::system_clock::time_point notBefore, notAfter;
  std::optional<uint32_t> keyUsage;  // the key usage bits (X509v3 KU_*) where the certificate states them
  bool ecKey = false;                // an EC key agrees on a content key rather than carrying it
};

struct Container {
  std::string id;  // file name without ".p12"
  std::filesystem::path file;
  std::optional<std::filesystem::path> sealPicture;
  CertificateInfo certificate;
};

// The private key and certificate of a container after a good PIN.
class UnlockedKey {
 public:
  UnlockedKey(EVP_PKEY* key, X509* cert);
  ~UnlockedKey();
  UnlockedKey(const UnlockedKey&) = delete;
  UnlockedKey& operator=(const UnlockedKey&) = delete;
  EVP_PKEY* key() const { return key_; }
  X509* certificate() const { return cert_; }

 private:
  EVP_PKEY* key_;
  X509* cert_;
};

class KeyStore {
 public:
  explicit KeyStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  bool exists() const;
  // The inserted containers in the order of their ids; unreadable files are skipped.
  std::vector<Container> containers() const;
  // An inserted container; nullopt for one that is missing, unreadable or not inserted.
  std::optional<Container> find(const std::string& id) const;
  // Throws WrongPin for a PIN that does not open it, KeyStoreError for anything else (also
  // for a container that is not inserted).
  std::unique_ptr<UnlockedKey> unlock(const std::string& id, const std::string& pin) const;

  // nullopt when there is no white list file.
  std::optional<bool> whiteListed(const CertificateInfo& cert) const;

 private:
  bool inserted(const std::string& id) const;

  std::filesystem::path folder_;
};

// Certificate fields from DER; throws KeyStoreError for bad data.
CertificateInfo readCertificate(const std::string& der);
bool isExpired(const CertificateInfo& cert, std::chrono::system_clock::time_point at);
bool isNotYetValid(const CertificateInfo& cert, std::chrono::system_clock::time_point at);
// "YYYY-MM-DD HH:MM:SS" in local time.
std::string formatValidityTime(std::chrono::system_clock::time_point t);

// Container ids are file names: no separators, no "..", nothing a path could escape with.
bool isSafeContainerId(const std::string& id);

}  // namespace quenby::softca
