/*
 * Checks shared by every seal flow around a KeySession. keySealLook runs the checks in a fixed
 * order: certificate present, fit to seal, then PIN. keyStillSeals repeats the fitness check later
 * against whatever containers are present then. showSealList and askRewriteWhole only build
 * user-facing text from listSeals or the caller's flag.
 */
#include "platform/softca/seal_steps.h"

#include "common/datetime.h"
#include "common/secret.h"
#include "controls/controls.h"
#include "platform/softca/key_use.h"

namespace quenby::softca {

std::optional<SealLook> keySealLook(KeySession& session, const ShowMessage& message) {
  auto c = session.current();
  if (!c) {
    message("未检测到证书，请插入证书");
    return std::nullopt;
  }
  // The certificate is checked before any PIN is asked, so the user is never asked for a PIN that
  // could not be used to seal.
  if (auto refusal = refuseKeyUse(c->certificate, KeyUse::Seal, common::now())) {
    message(refusal->text);
    return std::nullopt;
  }
  if (!session.loggedIn(c->id)) {
    auto pin = session.prompt().AskPin(c->certificate.subjectName);
    if (!pin) return std::nullopt;
    // The guard lives until the function returns, so it covers the PIN on the error returns in the
    // catch blocks as well as after a successful login.
    WipeOnExit wipe(*pin);
    try {
      session.login(c->id, *pin);
    } catch (const WrongPin&) {
      message("PIN码错误");
      return std::nullopt;
    } catch (const KeyStoreError& e) {
      message(e.what());
      return std::nullopt;
    }
  }
  // A look built here always carries the certificate's hash, which keyStillSeals uses to find the
  // key again.
  return SealLook{c->certificate.subjectName, c->sealPicture, c->certificate.sha256Hex};
}

bool keyStillSeals(KeySession& session, const SealLook& look, const ShowMessage& message) {
  if (look.certificateSha256.empty()) return true;  // a seal by phone: no key
  // Searches every container, not just the current one, for the same certificate that is still
  // logged in. A container with that certificate but no login is passed over. Validity is judged
  // again at this moment, since it may have lapsed while the user chose a place.
  for (const Container& c : session.store().containers()) {
    if (c.certificate.sha256Hex != look.certificateSha256 || !session.loggedIn(c.id)) continue;
    if (auto refusal = refuseKeyUse(c.certificate, KeyUse::Seal, common::now())) {
      message(refusal->text);
      return false;
    }
    return true;
  }
  message("未检测到证书，请插入证书");
  return false;
}

void showSealList(const std::filesystem::path& pdf, const ShowMessage& message) {
  std::vector<SealRecord> seals;
  try {
    // A read failure is rethrown as the control error the caller reports.
    seals = listSeals(pdf);
  } catch (const SealError& e) {
    throw ControlCallFailed(e.what());
  }
  if (seals.empty()) {
    message("文档中没有电子印章");
    return;
  }
  std::string text = "文档中共有" + std::to_string(seals.size()) + "个电子印章：";
  for (const SealRecord& s : seals) {
    // A seal across pages 1 and 2 adds a line of the form "holder（骑缝章，第1,2页）"; any other seal
    // omits "骑缝章，".
    text += "\n" + s.holder + (s.acrossPages ? "（骑缝章，第" : "（第");
    for (size_t i = 0; i < s.pages.size(); ++i) text += (i ? "," : "") + std::to_string(s.pages[i]);
    text += "页）";
  }
  message(text);
}

bool askRewriteWhole(ISoftCaPrompt& prompt, bool carriesSignature) {
  // The user has just chosen the document or sees it: the question needs no file name (an
  // imported copy's is a generated one).
  const std::string damaged = "该PDF文件的结构已损坏，无法在保留原文件内容的情况下追加写入。";
  if (carriesSignature)
    return prompt.Confirm(damaged + "该文件带有数字签名，继续将重写整个文件，原有签名将失效。是否继续？");
  return prompt.Confirm(damaged + "继续将重写整个文件。是否继续？");
}

}  // namespace quenby::softca
