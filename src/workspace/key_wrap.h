#pragma once
// The bid file key: made afresh for every encryption run, wrapped by the package's signing
// frame for the user's certificate (or phone), stored as the one line of "keyt.txt" in the
// package folder, and got back from that file before the pipeline decrypts its check copies.
// The key got back is what every later decrypt-and-compare step uses, so a key that cannot be
// got back, or comes back wrong, stops the run.
#include <string>

#include "common/secret.h"
#include "core/authority.h"

namespace quenby {

// The key operations of a signing frame, under the frames' own names. A frame implements
// those its authority has; the wrap step calls only those of the package's code.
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
  // The frame's part of "keyinfo.ini"; the frame also sets DM.mac and DM.cpuid. "BJCA" and
  // "FJCA" use the first two arguments, "FJCA_KT" the first three, "HRPT" all.
  virtual bool SaveKeyInfoFile(const std::string& fileName, const std::string& gBidForId,
                               const std::string& encrytypeinfo, bool IsApp, const std::string& aKeySn,
                               const std::string& aUserName) = 0;
  // "HRPT": the certificate's validity text; throws with a message when it cannot be read.
  virtual std::string getCertDate();
  // "FJCA".
  virtual bool FJCA_OpenKey();
  virtual bool FJCA_CloseKey();
};

// What the wrap step shows besides its result.
class IKeyWrapUi {
 public:
  virtual ~IKeyWrapUi() = default;
  // A modal box with the application's title as caption, a warning icon and an OK button.
  virtual void ShowWarning(const std::string& text) = 0;
};

enum class EncryptWorkflow { Classic, Hosted };

// A new file key: 8 characters, each drawn independently and with equal chance from A-Z, a-z
// and 0-9 out of the operating system's secure random source.
std::string MakeFileKey();

struct KeyWrapRequest {
  EncryptWorkflow workflow = EncryptWorkflow::Classic;
  Authority ca;              // the package's authority (gCA)
  std::string encryType;     // gEncryType: "ca" key medium or "app" phone
  std::string fileKey;
  std::string encrypt_type;  // project-list row sub-item 7
  std::string encrypt_info;  // sub-item 8
  std::string bidForId;      // gBidForId
  std::string packageFolder; // "des" of the run; "keyinfo.ini" goes there

  ~KeyWrapRequest() { wipeSecret(fileKey); }  // every copy of the file key is wiped
};

struct KeyWrapResult {
  bool ok = false;
  std::string message;     // the one message to show when !ok
  std::string wrappedKey;  // for "keyt.txt"; never empty when ok
};

// The wrap step: wraps the file key with `frame` (the package authority's frame, null when the
// main window has none) and has it write its part of the key information, then checks the
// machine address the frame stored in DM.mac.
KeyWrapResult WrapFileKey(const KeyWrapRequest& request, IKeyFrame* frame, IKeyWrapUi& ui);

// Writes the wrapped key as the only line of "keyt.txt" in the package folder and returns the
// file read back as one text (the key followed by CR LF). Throws std::runtime_error when it
// cannot be written or read.
std::string StoreWrappedKey(const std::string& packageFolder, const std::string& wrappedKey);

struct UnwrapResult {
  bool ok = false;
  std::string message;     // the one message to show when !ok
  std::string decryptKey;  // the key the check copies are decrypted with; never empty when ok

  ~UnwrapResult() { wipeSecret(decryptKey); }
};

// FetchDecryptKey (classic) and FetchDecryptKeySaas (hosted): the decryption key from the text
// read back from "keyt.txt", or the file key itself where the authority has no unwrapping
// ("BJCA", the phone methods). An exception of the "FJCA_KT" unwrap is not caught.
UnwrapResult FetchDecryptKey(const KeyWrapRequest& request, const std::string& keytText, IKeyFrame* frame);

// The key files before packaging: "keyt.txt" exists in the package folder, the wrapped key has
// at least 10 characters and "keyinfo.ini" exists there.
bool KeyFilesReady(const std::string& packageFolder, const std::string& wrappedKey);
inline constexpr const char* kKeyFilesBadMessage = "key加密信息文件异常或值不正确！";

}  // namespace quenby
