#pragma once
// The one vocabulary in which the workspace and the login speak to a signing frame. Each of the
// four frames implements it with its own operations (open is Open, loadPDFDocument or
// WebOpenLocalFile, and so on), so no caller asks which authority's frame it holds. An
// operation a frame does not have does nothing and gives the neutral answer the frame family
// gives: no seal found, watermark "stamped" (1), no page count (-1), an empty key.
#include <string>

#include "core/authority.h"

namespace quenby {

// The machine a frame named in the key information it wrote: the encryption step checks the
// address and puts both into the bookmark file. Empty for the frames whose key information
// names no machine ("BJCA", "FJCA").
struct KeyInfoMachine {
  std::string mac;
  std::string cpuid;
};

// The key operations, under the frames' own names; the wrap step calls only those of the
// package's authority.
class IKeyFrame {
 public:
  virtual ~IKeyFrame() = default;
  // "BJCA", "HRPT" (the last two ignored) and "FJCA" (both ignored): the wrapped key, empty on
  // failure.
  virtual std::string GetDesKey(const std::string& desKey, const std::string& encrypt_type,
                                const std::string& encrypt_info);
  // "HRPT" phone method: also the phone user's key serial and name.
  virtual std::string GetDesKey_app(const std::string& desKey, const std::string& encrypt_type,
                                    const std::string& encrypt_info, std::string& keySn, std::string& userName);
  // "FJCA_KT".
  virtual std::string GetDesKey_new(const std::string& desKey);
  // "HRPT", "FJCA_KT", "FJCA": the plain file key, empty on failure.
  virtual std::string GetDecryptKey(const std::string& wrapped);
  // The frame's part of "keyinfo.ini", and the machine it named there. "BJCA" and "FJCA" use
  // the first two arguments, "FJCA_KT" the first three, "HRPT" all.
  virtual KeyInfoMachine SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                                         const std::string& encrytypeinfo, bool IsApp, const std::string& aKeySn,
                                         const std::string& aUserName) = 0;
  // "HRPT": the certificate's validity text; throws with a message when it cannot be read.
  virtual std::string getCertDate();
  // "FJCA".
  virtual bool FJCA_OpenKey();
  virtual bool FJCA_CloseKey();
};

class SigningFrame : public IKeyFrame {
 public:
  virtual Authority::Kind authority() const = 0;

  // ---- the key at login ----
  // GetCarNoEx: the inserted key's number and its certificate's user; false when none.
  virtual bool keyNumber(std::string& serial, std::string& user) {
    (void)serial, (void)user;
    return false;
  }
  // CheckKey: logs in to the key with the PIN; the key number, empty on failure.
  virtual std::string checkPin(const std::string& pin) {
    (void)pin;
    return {};
  }

  // ---- documents ----
  virtual void open(const std::string& path) = 0;
  virtual void close() = 0;
  // The path of the document shown, as the workspace remembers it.
  virtual std::string hint() const = 0;
  virtual void setHint(const std::string& path) = 0;
  // Pages of the open document where the frame can tell; -1 where it cannot.
  virtual int pageCount() { return -1; }
  // The package's price-data file, handed back with every seal report.
  virtual void setPriceFile(const std::string& file) = 0;

  // ---- positions (GetStartXY; SetCoordinate or GoToPdfPos) ----
  virtual bool startXY(std::string& position, int& page) = 0;
  virtual void goTo(const std::string& position) = 0;

  // ---- seal tools and seals ----
  // On when a document node is selected; off once the bid is encrypted.
  virtual void enableSealTools(bool on) = 0;
  // Set-up when the classic outline takes the frame: viewer bars, tools, business name.
  virtual void setUpForOutline(const std::string& environmentVersion) { (void)environmentVersion; }
  // The package's environment version as the seal client's business name, when not empty.
  virtual void setBusinessName(const std::string& environmentVersion) { (void)environmentVersion; }
  // Is_Sign: opens the file, counts its seals, closes it.
  virtual bool isSigned(const std::string& file) {
    (void)file;
    return false;
  }
  // Is_Sign_noclose: the seals of the document already open.
  virtual bool shownIsSigned(const std::string& file) {
    (void)file;
    return false;
  }
  // 1 when both texts were stamped (on the file, or on the document shown where the frame
  // stamps that: see AuthorityTraits::watermarksShownDocument).
  virtual int waterMark(const std::string& file, const std::string& first, const std::string& second) {
    (void)file, (void)first, (void)second;
    return 1;
  }
};

}  // namespace quenby
