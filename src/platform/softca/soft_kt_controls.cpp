/*
 * Implements the KT seal control and the SOF certificate control over a KeySession.
 * SoftKtSealControl numbers its tools by their bit in the tool mask, and recomputes each tool's
 * visibility from sealToolsVisible_ and hiddenSealButtons_ whenever either one changes. SoftKtSof
 * resolves a CertID to a container through byCertId by comparing derived GUID-style ids, and
 * records outcomes in lastMessage_. fail stores the text and returns empty. SOF_GetUserList,
 * SOF_Login and the envelope calls clear the message on success, while the info getters leave the
 * earlier text in place; SOF_GetReturnString reads whatever is left.
 */
#include "platform/softca/soft_kt_controls.h"

#include <cstdio>

#include "common/base64.h"
#include "common/datetime.h"
#include "common/md5.h"
#include "platform/softca/cms_recipients.h"
#include "platform/softca/key_use.h"

namespace quenby::softca {

namespace {

// Tool numbers are these bits written as decimal strings, so applyToolStates can stoi them back
// into mask bits.
constexpr int kKeySeal = 4, kAcrossPages = 8, kCheckAll = 32;

// Why the certificate cannot serve the use now; empty when it can.
std::string useProblem(const CertificateInfo& cert, KeyUse use) {
  // Checks against the current time, so a certificate outside its validity is refused here.
  auto refusal = refuseKeyUse(cert, use, common::now());
  return refusal ? refusal->text : std::string();
}

// Splits on every separator and keeps empty fields: "a;;b" gives "a", "", "b", an empty text gives
// one empty item, and a trailing ';' adds an empty last item, because the loop runs while start <=
// size. In SOF_EnvelopeDataByP7 such an empty item fails the base64 check.
std::vector<std::string> splitList(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

// ---- seal control ----

SoftKtSealControl::SoftKtSealControl(KeySession& session) : doc_(session, SoftSealDocument::Storage::WorkingCopy) {
  // Every tool starts out visible; applyToolStates at the end of the constructor then applies the
  // masks.
  doc_.tools() = {{std::to_string(kKeySeal), "介质盖章", 0},
                  {std::to_string(kAcrossPages), "骑缝章", 52},
                  {std::to_string(kCheckAll), "批量验证", 51}};
  doc_.onTool = [this](const std::string& number) {
    if (number == std::to_string(kKeySeal))
      doc_.placeKeySeal(false);
    else if (number == std::to_string(kAcrossPages))
      doc_.placeKeySeal(true);
    else if (number == std::to_string(kCheckAll))
      doc_.checkAllSeals();
  };
  doc_.onPlaced = [this](int) {
    if (events_) events_->KTSEDocAxEx1DealStampEnd();
  };
  doc_.onRemoved = [this](int) {
    if (events_) events_->KTSEDocAxEx1UnStampEvent();
  };
  applyToolStates();
}

// A tool shows only when the seal tool bar is on and its bit is not in the hidden mask. Mask 3075
// (2048+1024+2+1) holds none of 4, 8 or 32, so all three show. Mask 31 hides 4 and 8 but not 32.
// Mask 4095 hides all three.
bool SoftKtSealControl::ToolVisible(int bit) const { return sealToolsVisible_ && !(hiddenSealButtons_ & bit); }

void SoftKtSealControl::applyToolStates() {
  for (auto& tool : doc_.tools()) tool.visible = ToolVisible(std::stoi(tool.number));
  doc_.refreshTools();
}

void SoftKtSealControl::SetSealToolVis(bool bVis) {
  sealToolsVisible_ = bVis;
  applyToolStates();
}

void SoftKtSealControl::SetSealToolButtonVis(int nVis) {
  hiddenSealButtons_ = nVis;
  applyToolStates();
}

// Success returns -1 and failure 0, and any std::exception from open counts as failure. The second
// argument is false only in output mode 4.
int SoftKtSealControl::LoadPDFDocument(const std::string& sLocation) {
  try {
    doc_.open(sLocation, outMode_ != 4);
  } catch (const std::exception&) {
    return 0;
  }
  return -1;
}

void SoftKtSealControl::CloseDocument() { doc_.close(); }

// The page is counted from 0 here, the same base GoToPdfPos passes to positionPage.
std::string SoftKtSealControl::GetCurPDFLeftTopPos() {
  if (!doc_.isOpen()) return {};
  // The top of the page in PDF space, y counted from the bottom.
  return formatPosition(doc_.page(), 0, 0.0, doc_.pageSize().second);
}

// Position text that does not parse is ignored without a message.
void SoftKtSealControl::GoToPdfPos(const std::string& strPagePos) {
  if (auto page = positionPage(strPagePos, 0)) doc_.goToPage(*page);
}

void SoftKtSealControl::DealFileExport(const std::string& sExPath) { doc_.saveTo(sExPath); }

// The argument is ignored; the count covers the whole document.
int SoftKtSealControl::GetSealCount(int) { return doc_.sealCount(); }

// ---- certificate application control ----

SoftKtSof::SoftKtSof(KeySession& session) : session_(session) {}

// The 32-character MD5 hex digest of a fixed prefix plus the container id is cut 8-4-4-4-12 and
// braced, giving 38 characters. A container therefore always gets the same id across calls and
// runs.
std::string SoftKtSof::certificateId(const std::string& containerId) {
  std::string h = common::Md5HexUtf8("quenby-softca-kt:" + containerId);
  return "{" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20, 12) + "}";
}

std::string SoftKtSof::fail(const std::string& message) {
  lastMessage_ = message;
  return {};
}

// An empty CertID means the key currently inserted; otherwise the first container whose derived id
// matches is returned.
std::optional<Container> SoftKtSof::byCertId(const std::string& certId) {
  if (certId.empty()) return session_.keyInserted() ? session_.current() : std::nullopt;
  for (Container& c : session_.store().containers())
    if (certificateId(c.id) == certId) return std::move(c);
  return std::nullopt;
}

// Entries read "subject||certId" and are joined by "&&". With no containers the list stays empty,
// and the call fails with the no-certificate message.
std::string SoftKtSof::SOF_GetUserList() {
  std::string list;
  for (const Container& c : session_.store().containers())
    list += (list.empty() ? "" : "&&") + c.certificate.subjectName + "||" + certificateId(c.id);
  if (list.empty()) return fail("未检测到证书，请插入证书");
  lastMessage_.clear();
  return list;
}

// The key-use check comes before any login, so an expired certificate gives 4 even with a correct
// PIN. Key-store errors other than a wrong PIN are reported as 1.
int SoftKtSof::SOF_Login(const std::string& CertID, const std::string& PassWd) {
  auto c = byCertId(CertID);
  if (!c) {
    fail("未检测到证书，请插入证书");
    return 1;
  }
  if (std::string problem = useProblem(c->certificate, KeyUse::Login); !problem.empty()) {
    fail(problem);
    return 4;
  }
  // Without a password a key already logged in this run stays logged in; otherwise the
  // control asks for the PIN itself.
  if (PassWd.empty() && session_.loggedIn(c->id)) {
    lastMessage_.clear();
    return 0;
  }
  std::string pin = PassWd;
  if (pin.empty()) {
    auto asked = session_.prompt().AskPin(c->certificate.subjectName);
    if (!asked) {
      fail("用户取消了PIN码输入");
      return 2;
    }
    pin = *asked;
  }
  try {
    session_.login(c->id, pin);
  } catch (const WrongPin&) {
    fail("PIN码错误");
    return 3;
  } catch (const KeyStoreError& e) {
    fail(e.what());
    return 1;
  }
  lastMessage_.clear();
  return 0;
}

// Without RcptCerts, the CertID's own certificate is the only recipient; otherwise each
// ';'-separated item must be non-empty base64. Every recipient is checked for encryption use
// before any wrapping, so a single refused certificate stops the whole envelope.
std::string SoftKtSof::SOF_EnvelopeDataByP7(const std::string& CertID, const std::string& InData,
                                            const std::string& RcptCerts) {
  std::vector<std::string> recipients;
  if (RcptCerts.empty()) {
    auto c = byCertId(CertID);
    if (!c) return fail("未检测到证书，请插入证书");
    recipients.push_back(c->certificate.der);
  } else {
    for (const std::string& b64 : splitList(RcptCerts, ';')) {
      auto der = common::base64Decode(b64);
      if (!der || der->empty()) return fail("加密证书格式错误");
      recipients.push_back(*der);
    }
  }
  for (const std::string& der : recipients) {
    try {
      if (std::string problem = useProblem(readCertificate(der), KeyUse::Encryption); !problem.empty())
        return fail(problem);
    } catch (const KeyStoreError&) {
      return fail("加密证书格式错误");
    }
  }
  try {
    std::string envelope = wrapForCertificates(InData, recipients);
    lastMessage_.clear();
    return envelope;
  } catch (const EnvelopeError& e) {
    return fail(e.what());
  }
}

// Needs a prior SOF_Login for the same container; the session's unlocked key supplies both the key
// and its certificate.
std::string SoftKtSof::SOF_UnenvelopeDataByP7(const std::string& CertID, const std::string& P7Data) {
  auto c = byCertId(CertID);
  if (!c) return fail("未检测到证书，请插入证书");
  const UnlockedKey* key = session_.key(c->id);
  if (!key) return fail("证书未登录");
  try {
    std::string plain = unwrapWithKey(P7Data, key->key(), key->certificate());
    lastMessage_.clear();
    return plain;
  } catch (const EnvelopeError& e) {
    return fail(e.what());
  }
}

// Only type 1 is supported, and a success leaves lastMessage_ as it was.
std::string SoftKtSof::SOF_GetUserInfo(const std::string& CertID, int Type_) {
  auto c = byCertId(CertID);
  if (!c) return fail("未检测到证书，请插入证书");
  if (Type_ != 1) return fail("不支持的用户信息类型");
  return c->certificate.subjectName;
}

std::string SoftKtSof::SOF_GetDevSN(const std::string& CertID) {
  auto c = byCertId(CertID);
  if (!c) return fail("未检测到证书，请插入证书");
  return c->certificate.serialHex;
}

std::string SoftKtSof::SOF_ExportUserCert(const std::string& CertID) {
  auto c = byCertId(CertID);
  if (!c) return fail("未检测到证书，请插入证书");
  return common::base64Encode(c->certificate.der);
}

// Type 1 gives the subject, 2 the serial in hex and 23 the issuer organisation; any other type
// fails with the unsupported-type message.
std::string SoftKtSof::SOF_GetCertInfo(const std::string& Cert, int Type_) {
  auto der = common::base64Decode(Cert);
  if (!der || der->empty()) return fail("证书格式错误");
  try {
    CertificateInfo info = readCertificate(*der);
    switch (Type_) {
      case 1: return info.subjectName;
      case 2: return info.serialHex;
      case 23: return info.issuerOrg;
      default: return fail("不支持的证书信息类型");
    }
  } catch (const KeyStoreError&) {
    return fail("证书格式错误");
  }
}

}  // namespace quenby::softca
