#include "platform/softca/seal_steps.h"

#include "common/datetime.h"
#include "common/secret.h"
#include "controls/controls.h"

namespace quenby::softca {

std::optional<SealLook> keySealLook(KeySession& session, const ShowMessage& message) {
  auto c = session.current();
  if (!c) {
    message("未检测到证书，请插入证书");
    return std::nullopt;
  }
  if (isExpired(c->certificate, common::now())) {
    message("证书已过期（有效期至" + formatValidityTime(c->certificate.notAfter) + "），不能盖章");
    return std::nullopt;
  }
  if (!session.loggedIn(c->id)) {
    auto pin = session.prompt().AskPin(c->certificate.subjectName);
    if (!pin) return std::nullopt;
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
  return SealLook{c->certificate.subjectName, c->sealPicture, c->certificate.sha256Hex};
}

void showSealList(const std::filesystem::path& pdf, const ShowMessage& message) {
  std::vector<SealRecord> seals;
  try {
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
    text += "\n" + s.holder + (s.acrossPages ? "（骑缝章，第" : "（第");
    for (size_t i = 0; i < s.pages.size(); ++i) text += (i ? "," : "") + std::to_string(s.pages[i]);
    text += "页）";
  }
  message(text);
}

}  // namespace quenby::softca
