#pragma once
// What a certificate may be used for at a given time: the one check behind every authority's
// software controls, at login, sealing and encryption alike. A certificate serves only within
// its validity, and only for what its key usage allows where it states one: a seal is a
// signature (digital signature or non-repudiation); an encryption for it needs a key that
// carries the content key (key encipherment for RSA, key agreement for EC).
#include <chrono>
#include <optional>
#include <string>

#include "platform/softca/key_store.h"

namespace quenby::softca {

enum class KeyUse {
  Login,       // any use of the key: its validity only
  Seal,        // placing a seal with it
  Encryption,  // wrapping a file key for it
};

struct KeyRefusal {
  bool outsideValidity;  // expired or not yet valid; otherwise its key usage forbids the use
  std::string text;      // why, as the user reads it
};

// nullopt when the certificate serves that use at that time.
std::optional<KeyRefusal> refuseKeyUse(const CertificateInfo& cert, KeyUse use,
                                       std::chrono::system_clock::time_point at);

}  // namespace quenby::softca
