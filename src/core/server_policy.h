#pragma once
// What the server allows and asks of this client: the size limits and attachment rules the
// handshake hands out, and the open package's flags from its project-list row (which seal tools
// the frames offer and which encryption method follows from them, the key-maker and white-list
// checks, whether seals are required, the texts printed on the price tables).
// The program owns one. The login window's controller fills the limits; the workspace entries
// set the package's flags when a package opens; the frames and the workspace controllers read it.
//
// The row's "0"/"1"/"2" texts are read once here into what the code branches on. Texts that go
// into a file or a report as they came stay texts.
//
// Main thread only; a worker gets a copy when it starts.
#include <string>
#include <string_view>

namespace quenby {

// The seal tools the frames show, by the row's "qrCodeEnable": "1" phone and key, "2" the
// phone only, any other text the key only. The encryption's key wrap follows it: the user
// chooses, the phone, or the key.
enum class SealTools { PhoneAndKey, PhoneOnly, KeyOnly };
SealTools sealToolsOf(std::string_view qrCodeEnable);

// What a key from a maker outside the package's list meets, by the row's "caFactoryTipsType":
// "1" the tips title and the step goes on, "0" the tips title and the step stops, any other
// text nothing.
enum class CaFactoryTips { Warn, Refuse, None };
CaFactoryTips caFactoryTipsOf(std::string_view tipsType);

struct ServerPolicy {
  // ---- the handshake's limits (MB, 0 until a handshake) ----
  int totalSizeMb = 0;
  int singleFileSizeMb = 0;  // one document imported or uploaded
  int subSizeMb = 0;
  int singleAttachmentSizeMb = 0;
  int allAttachmentsSizeMb = 0;
  int attachmentCount = 0;
  // The attachment types of "type01".."type03", joined by ";".
  std::string attachmentTypes01;
  std::string attachmentTypes02;
  std::string attachmentTypes03;

  // ---- the open package's row ----
  SealTools sealTools = SealTools::KeyOnly;
  // "caFactoryCheckEnable" "1": a seal or a key wrap first checks the key's maker.
  bool checkCaFactory = false;
  CaFactoryTips caFactoryTips = CaFactoryTips::None;
  std::string caFactoryTipsTitle;
  // The makers' key idents allowed, as the row gives them; an ident found in it passes.
  std::string caFactoryIdentCodes;
  // "caKeyCheck" "1": the certificate must be on the platform's white list.
  bool checkCertWhiteList = false;
  // "cxfStampEnable" not "0": the hosted documents that ask for a seal must be sealed, and the
  // bid is encrypted from the seal step only. "0": no seals asked; encryption may start from
  // the response step, which enters the seal step on the way.
  bool sealsRequired = true;
  // "priceCheckType" "1": the hosted encryption first checks the quotation's prices agree.
  bool checkPriceConsistency = false;
  // Printed on the price tables.
  std::string signTips;
  std::string purchaserModeCode;
  // Shown when a bid is encrypted; empty: the client's own text.
  std::string encryptSuccessTip;
};

// No package open (the login window's frames): the key's tools only, no checks.
const ServerPolicy& noPackagePolicy();

}  // namespace quenby
