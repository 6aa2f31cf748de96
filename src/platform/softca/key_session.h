#pragma once
// The state the software CA's controls share: the key store, the certificate in use (the
// "inserted key"), and the containers unlocked by a PIN during this run.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "controls/softca_prompt.h"
#include "platform/softca/key_store.h"

namespace quenby::softca {

class KeySession {
 public:
  KeySession(KeyStore store, ISoftCaPrompt& prompt);

  const KeyStore& store() const { return store_; }
  ISoftCaPrompt& prompt() { return prompt_; }

  bool keyInserted() const;
  // The certificate in use: the only container, or the one the user chose among several
  // (asked once; asked again when it disappears). nullopt: none, or the user cancelled.
  std::optional<Container> current();

  bool loggedIn(const std::string& id) const { return unlocked_.count(id) != 0; }
  // Logs in with the PIN. Throws WrongPin / KeyStoreError.
  void login(const std::string& id, const std::string& pin);
  // The unlocked key, or nullptr.
  const UnlockedKey* key(const std::string& id) const;

 private:
  KeyStore store_;
  ISoftCaPrompt& prompt_;
  std::string chosen_;
  std::map<std::string, std::unique_ptr<UnlockedKey>> unlocked_;
};

}  // namespace quenby::softca
