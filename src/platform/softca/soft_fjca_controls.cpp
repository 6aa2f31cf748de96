/*
 * Implements the two FJCA controls over a shared KeySession. SoftPdfReader wraps a
 * SoftSealDocument working copy. Its constructor installs four captioned tools, sends tool clicks
 * to document actions, and forwards placed and removed seals to the connected events sink when
 * there is one. SoftFjcaFun keeps the open key as a container id in opened_: FJCA_OpenKey sets it
 * only after the insertion, key-use and login checks all pass, and FJCA_DecryptDataByPrivateKey
 * uses only that container's unlocked key, so opening must come before decryption. Failures return
 * false or an empty string, some after a message through the session prompt.
 */
#include "platform/softca/soft_fjca_controls.h"

#include "common/base64.h"
#include "common/datetime.h"
#include "platform/softca/cms_envelope.h"
#include "platform/softca/key_use.h"

namespace quenby::softca {

// ---- seal reader ----

SoftPdfReader::SoftPdfReader(KeySession& session) : doc_(session, SoftSealDocument::Storage::WorkingCopy) {
  // The numbers "1" to "4" are the keys onTool switches on, so changing one here needs the
  // matching branch below.
  doc_.tools() = {{"1", "电子签章", 0}, {"2", "批量验证", 51}, {"3", "签章参数", 0}, {"4", "签章脱密", 0}};
  doc_.onTool = [this](const std::string& number) {
    if (number == "1")
      doc_.placeKeySeal(false);
    else if (number == "2")
      doc_.checkAllSeals();
    else if (number == "3")
      doc_.showSealParameters();
    else if (number == "4")
      doc_.removeAllSeals();
  };
  // events_ stays null until Connect, so both callbacks check it before raising the event.
  doc_.onPlaced = [this](int index) {
    if (events_) events_->PDFReader1AddSignature(index);
  };
  doc_.onRemoved = [this](int index) {
    if (events_) events_->PDFReader1DelSignature(index);
  };
}

// The first matching caption decides: a hidden tool gives 2 whatever its enabled flag, a visible
// enabled one 1, and a visible disabled one 0.
int SoftPdfReader::ToolState(const std::string& caption) {
  for (const auto& t : doc_.tools())
    if (t.caption == caption) return !t.visible ? 2 : t.enabled ? 1 : 0;
  return -1;
}

// Any std::exception from open counts as failure (0); the message names the file, or says that
// none was given when the name is empty.
int SoftPdfReader::WebOpenLocalFile(const std::string& sFileName) {
  try {
    doc_.open(sFileName);
  } catch (const std::exception&) {
    // The reason is a library's own text; the user is told which file.
    doc_.message(sFileName.empty() ? std::string("文档无法打开：没有指定文档") : "文档无法打开：" + sFileName);
    return 0;
  }
  return 1;
}

int SoftPdfReader::WebClose() {
  doc_.close();
  return 1;
}

// The page base 1 here matches the base that SetCoordinate passes to positionPage; x and y are
// always reported as 0.
std::string SoftPdfReader::GetCoordinate() {
  if (!doc_.isOpen()) return {};
  return formatPosition(doc_.page(), 1, 0.0, 0.0);
}

// Gives 0 for text that does not parse or when no document is open; only the page part of the
// position is used.
int SoftPdfReader::SetCoordinate(const std::string& Value) {
  auto page = positionPage(Value, 1);
  if (!page || !doc_.isOpen()) return 0;
  doc_.goToPage(*page);
  return 1;
}

// Wrapping both the list and each caption in ';' makes captions match whole: "批量验证;签章参数" becomes
// ";批量验证;签章参数;", so one caption never matches inside another. bEnable 2 hides a tool without
// touching its enabled flag; 0 or 1 shows it and sets the flag. Returns the number of tools
// matched.
int SoftPdfReader::EnableTools(const std::string& sTools, int bEnable) {
  const std::string list = ";" + sTools + ";";
  int changed = 0;
  for (auto& t : doc_.tools()) {
    if (list.find(";" + t.caption + ";") == std::string::npos) continue;
    t.visible = bEnable != 2;
    if (bEnable != 2) t.enabled = bEnable != 0;
    ++changed;
  }
  doc_.refreshTools();
  return changed;
}

int SoftPdfReader::WebSaveLocalFile(const std::string& sFileName) {
  doc_.saveTo(sFileName);
  return 1;
}

// ---- certificate functions ----

SoftFjcaFun::SoftFjcaFun(KeySession& session) : session_(session) {}

std::optional<Container> SoftFjcaFun::inserted() { return session_.keyInserted() ? session_.current() : std::nullopt; }

// Checks run in order: a certificate is present, its key use allows login now, then a login only
// if the container is not logged in yet. A cancelled PIN prompt returns false with no message.
bool SoftFjcaFun::FJCA_OpenKey() {
  auto c = inserted();
  if (!c) {
    session_.prompt().ShowMessage("未检测到证书，请插入证书");
    return false;
  }
  if (auto refusal = refuseKeyUse(c->certificate, KeyUse::Login, common::now())) {
    session_.prompt().ShowMessage(refusal->text);
    return false;
  }
  if (!session_.loggedIn(c->id)) {
    auto pin = session_.prompt().AskPin(c->certificate.subjectName);
    if (!pin) return false;
    try {
      session_.login(c->id, *pin);
    } catch (const WrongPin&) {
      session_.prompt().ShowMessage("PIN码错误");
      return false;
    } catch (const KeyStoreError& e) {
      session_.prompt().ShowMessage(e.what());
      return false;
    }
  }
  opened_ = c->id;
  return true;
}

// Only forgets the open container; the session itself is not logged out.
bool SoftFjcaFun::FJCA_CloseKey() {
  opened_.clear();
  return true;
}

// Ids 1 and 2 both give the same certificate DER in base64; any other id, or no inserted key,
// gives an empty string.
std::string SoftFjcaFun::FJCA_ExportUserCert(int certid) {
  if (certid != 1 && certid != 2) return {};
  auto c = inserted();
  return c ? common::base64Encode(c->certificate.der) : std::string();
}

// Empty or undecodable base64 gives an empty result, and so does any exception from reading the
// certificate or wrapping the data.
std::string SoftFjcaFun::FJCA_EncryptByPubkey(const std::string& cert, const std::string& orgData) {
  auto der = common::base64Decode(cert);
  if (!der || der->empty()) return {};
  try {
    if (auto refusal = refuseKeyUse(readCertificate(*der), KeyUse::Encryption, common::now())) {
      session_.prompt().ShowMessage(refusal->text);
      return {};
    }
    return wrapForCertificate(orgData, *der);
  } catch (const std::exception&) {
    return {};
  }
}

// Needs a prior FJCA_OpenKey, and the session must still hold an unlocked key for that container.
// Only EnvelopeError is caught here.
std::string SoftFjcaFun::FJCA_DecryptDataByPrivateKey(const std::string& encdata) {
  if (opened_.empty()) return {};
  const UnlockedKey* key = session_.key(opened_);
  if (!key) return {};
  try {
    return unwrapWithKey(encdata, key->key(), key->certificate());
  } catch (const EnvelopeError&) {
    return {};
  }
}

std::string SoftFjcaFun::FJCA_GetKeyCN2(const std::string& certdata) {
  auto der = common::base64Decode(certdata);
  if (!der || der->empty()) return {};
  try {
    return readCertificate(*der).subjectName;
  } catch (const KeyStoreError&) {
    return {};
  }
}

// The device number is the certificate's serial number in hex.
std::string SoftFjcaFun::FJCA_GetKeyDevID() {
  auto c = inserted();
  return c ? c->certificate.serialHex : std::string();
}

}  // namespace quenby::softca
