#pragma once
// Steps the seal application and the seal document take alike: readying the key's seal look
// (certificate present and fit to seal, PIN given) and checking it again as the seal goes on,
// the text that lists a document's seals, and the question before a damaged document is
// written anew.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/softca/key_session.h"
#include "platform/softca/pdf_sealer.h"

namespace quenby::softca {

using ShowMessage = std::function<void(const std::string&)>;

// The look of a seal with the key in use, asking for its PIN when not yet logged in.
// nullopt after telling the user why (no key, outside its validity, not for seals, cancelled,
// wrong PIN).
std::optional<SealLook> keySealLook(KeySession& session, const ShowMessage& message);

// At the moment a seal goes on (the user may have pulled the key while asked where): the key
// whose look it is still inserted, logged in and fit to seal. False after telling the user why.
bool keyStillSeals(KeySession& session, const SealLook& look, const ShowMessage& message);

// Tells the user how many seals the document holds, by whom and on which pages.
// Throws ControlCallFailed when the document cannot be read.
void showSealList(const std::filesystem::path& pdf, const ShowMessage& message);

// Asks whether the document the user is working on, which cannot take an appended update
// (its structure is damaged), may be written anew. True for Yes.
bool askRewriteWhole(ISoftCaPrompt& prompt, bool carriesSignature);

}  // namespace quenby::softca
