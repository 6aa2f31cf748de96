#pragma once
// The bid file key: made afresh for every encryption run, wrapped by the package's signing
// frame for the user's certificate (or phone), stored as the one line of "keyt.txt" in the
// package folder, and got back from that file before the pipeline decrypts its check copies.
// The key got back is what every later decrypt-and-compare step uses, so a key that cannot be
// got back, or comes back wrong, stops the run.
#include <string>

#include "common/secret.h"
#include "core/authority.h"
#include "signing/signing_frame.h"

namespace quenby {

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
  Authority ca;           // the package's authority (gCA)
  std::string encryType;  // the run's encryption method: "ca" key medium or "app" phone
  std::string fileKey;
  std::string encrypt_type;   // project-list row sub-item 7
  std::string encrypt_info;   // sub-item 8
  std::string bidForId;       // gBidForId
  std::string packageFolder;  // "des" of the run; "keyinfo.ini" goes there

  ~KeyWrapRequest() { wipeSecret(fileKey); }  // every copy of the file key is wiped
};

struct KeyWrapResult {
  bool ok = false;
  std::string message;     // the one message to show when !ok
  std::string wrappedKey;  // for "keyt.txt"; never empty when ok
  KeyInfoMachine machine;  // what the frame named in the key information (for the bookmark file)
};

// The wrap step: wraps the file key with `frame` (the package authority's frame, null when the
// main window has none) and has it write its part of the key information, then checks the
// machine address the frame named there.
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
