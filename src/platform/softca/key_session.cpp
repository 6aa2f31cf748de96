/*
 * Holds the key store, the prompt and the unlocked keys for one run. current re-reads the store on
 * every call, so a container that appears or vanishes counts at once.
 */
#include "platform/softca/key_session.h"

namespace quenby::softca {

KeySession::KeySession(KeyStore store, ISoftCaPrompt& prompt) : store_(std::move(store)), prompt_(prompt) {}

bool KeySession::keyInserted() const { return !store_.containers().empty(); }

std::optional<Container> KeySession::current() {
  std::vector<Container> all = store_.containers();
  if (all.empty()) return std::nullopt;
  if (all.size() == 1) return all.front();
  for (const Container& c : all)
    if (c.id == chosen_) return c;
  // Reached when there are several containers and none has been chosen, or the chosen one is gone.
  // A cancel or an out-of-range answer leaves chosen_ as it was.
  std::vector<std::string> names;
  for (const Container& c : all) names.push_back(c.certificate.subjectName + " (" + c.id + ")");
  std::optional<size_t> pick = prompt_.ChooseCertificate(names);
  if (!pick || *pick >= all.size()) return std::nullopt;
  chosen_ = all[*pick].id;
  return all[*pick];
}

// The right side of = is evaluated first, so a throwing unlock adds no entry. A new login for the
// same id replaces and frees the earlier key.
void KeySession::login(const std::string& id, const std::string& pin) { unlocked_[id] = store_.unlock(id, pin); }

const UnlockedKey* KeySession::key(const std::string& id) const {
  auto it = unlocked_.find(id);
  return it == unlocked_.end() ? nullptr : it->second.get();
}

}  // namespace quenby::softca
