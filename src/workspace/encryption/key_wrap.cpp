/*
 * Makes the random file key, wraps it through the signing frame of the package's authority, stores
 * the wrapped key in keyt.txt and later gets the decryption key back from that text. WrapFileKey
 * picks one wrap routine by authority and workflow. Each routine calls the frame's GetDesKey
 * variant, then has the frame write keyinfo.ini and checks the machine address it returns.
 * StoreWrappedKey follows a successful wrap, and the text it reads back is what FetchDecryptKey
 * unwraps, dropping the "KTCA" mark that wrapKt puts on classic packages. Failures come back as a
 * result carrying one user message.
 */
#include "workspace/encryption/key_wrap.h"

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "common/logger.h"
#include "common/random.h"
#include "common/text.h"
#include "common/user_message.h"
#include "workspace/package/string_list_file.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoWrap = "获取加密信息失败！";
constexpr const char* kNoLocalInfo = "获取本地信息失败！";
constexpr const char* kNoUnwrap = "获取解密信息失败！";
constexpr const char* kBadKey = "解密密钥信息失败！";
constexpr const char* kNoOpen = "CA打开失败！";

// Characters, not bytes, of a UTF-8 text.
size_t characters(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// On failure, the wrapped key and the machine stay empty.
KeyWrapResult failed(std::string message) { return {false, std::move(message), {}, {}}; }

// A frame's failure: its own sentence for the user when it has one, the detail to the log.
KeyWrapResult failed(const std::exception& e) {
  common::programLog(std::string("error:") + e.what());
  return failed(common::userText(e));
}

// The machine address the frame named in its key information.
std::optional<std::string> machineCheck(EncryptWorkflow workflow, const std::string& mac) {
  if (workflow == EncryptWorkflow::Hosted) {
    if (mac == "mac not found") return "获取本地MAC信息失败！";
    return std::nullopt;
  }
  // The frames write the address with "_" between the pairs: the zero address in that form
  // is refused as well.
  if (mac.empty() || mac == "mac not found" || mac == "00-00-00-00-00-00" || mac == "00_00_00_00_00_00")
    return "无法获取到本地MAC信息，请更换电脑！";
  return std::nullopt;
}

std::string keyInfoPath(const KeyWrapRequest& r) { return (fs::path(r.packageFolder) / "keyinfo.ini").string(); }

// The frame's key information (its own sentence shown when it throws one), then the address it stored.
KeyWrapResult keyInfoAndMachine(const KeyWrapRequest& r, IKeyFrame& f, const std::string& wrapped, bool phone,
                                const std::string& keySn, const std::string& userName) {
  KeyInfoMachine machine;
  try {
    // SaveKeyInfoFile writes the frame's part of keyinfo.ini and also returns the machine it
    // recorded there. The exception's own sentence reaches the user.
    machine = f.SaveKeyInfoFile(keyInfoPath(r), r.bidForId, r.encryType, phone, keySn, userName);
  } catch (const std::exception& e) {
    return failed(e);
  }
  // The address is checked only after the file is written, so a refused address fails the run with
  // keyinfo.ini already in the folder.
  if (auto m = machineCheck(r.workflow, machine.mac)) return failed(*m);
  return {true, {}, wrapped, std::move(machine)};
}

KeyWrapResult wrapBjca(const KeyWrapRequest& r, IKeyFrame& f) {
  try {
    std::string wrapped = f.GetDesKey(r.fileKey, r.encrypt_type, r.encrypt_info);
    // An empty wrap stops the run before any key information is written.
    if (wrapped.empty()) return failed(kNoWrap);
    KeyInfoMachine machine = f.SaveKeyInfoFile(keyInfoPath(r), r.bidForId, r.encryType, false, "", "");
    return {true, {}, wrapped, std::move(machine)};
  } catch (...) {
    // Any exception from the frame, including one from SaveKeyInfoFile, ends in the generic
    // local-information message.
    return failed(kNoLocalInfo);
  }
}

KeyWrapResult wrapHrpt(const KeyWrapRequest& r, IKeyFrame& f, IKeyWrapUi& ui) {
  try {
    std::string wrapped, keySn, userName;
    const bool phone = r.encryType == "app";
    if (r.encryType == "ca") {
      // The warning appears before the certificate wrap and shows the certificate's expiry date
      // taken from the frame.
      ui.ShowWarning("现有部分CA厂商在续费后会改变加密标书的密钥，从而导致开标解密失败。\r\n\r\n您的CA证书有效期：" +
                     f.getCertDate() + "\r\n\r\n" +
                     "请谨慎在加密投标文件至开标期间进行续费、丢失补办等操作，避免开标时，出现解密标书失败的情况。");
      try {
        wrapped = f.GetDesKey(r.fileKey, r.encrypt_type, r.encrypt_info);
      } catch (const std::exception& e) {
        // Only the GetDesKey exception keeps its own text. A throw from getCertDate, GetDesKey_app
        // or ShowWarning reaches the outer catch and the generic message.
        return failed(e);
      }
    } else if (phone) {
      wrapped = f.GetDesKey_app(r.fileKey, r.encrypt_type, r.encrypt_info, keySn, userName);
    }
    // An encryType other than "ca" or "app" leaves wrapped empty and ends the run here.
    if (wrapped.empty()) return failed(kNoWrap);
    return keyInfoAndMachine(r, f, wrapped, phone, keySn, userName);
  } catch (...) {
    return failed(kNoLocalInfo);
  }
}

KeyWrapResult wrapKt(const KeyWrapRequest& r, IKeyFrame& f) {
  try {
    std::string wrapped;
    if (r.encryType == "ca") {
      try {
        wrapped = f.GetDesKey_new(r.fileKey);
        // The classic package marks the authority in front of the key.
        if (r.workflow == EncryptWorkflow::Classic) wrapped = "KTCA" + wrapped;
      } catch (const std::exception& e) {
        return failed(e);
      }
    }
    // Only "ca" wraps for this authority, so "app" also ends here with the wrap failure.
    if (wrapped.empty()) return failed(kNoWrap);
    return keyInfoAndMachine(r, f, wrapped, false, "", "");
  } catch (...) {
    return failed(kNoLocalInfo);
  }
}

KeyWrapResult wrapFjca(const KeyWrapRequest& r, IKeyFrame& f) {
  // Tracks whether the catch path still has to close the key.
  bool opened = false;
  try {
    if (!f.FJCA_OpenKey()) return failed(kNoOpen);
    opened = true;
    std::string wrapped = f.GetDesKey(r.fileKey, r.encrypt_type, r.encrypt_info);
    KeyInfoMachine machine = f.SaveKeyInfoFile(keyInfoPath(r), r.bidForId, r.encryType, false, "", "");
    // The flag is cleared before closing, so a close that throws is not closed a second time in
    // the catch.
    opened = false;
    f.FJCA_CloseKey();
    // The empty check comes after closing, so the key is closed on this failure as well.
    if (wrapped.empty()) return failed(kNoWrap);
    return {true, {}, wrapped, std::move(machine)};
  } catch (...) {
    if (opened) {
      try {
        f.FJCA_CloseKey();
      } catch (...) {
      }
    }
    return failed(kNoLocalInfo);
  }
}

}  // namespace

std::string MakeFileKey() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string key;
  // sizeof counts the terminating NUL, so the bound is 62 and each index falls in 0..61.
  for (int i = 0; i < 8; ++i) key += kAlphabet[common::secureRandomBelow(sizeof kAlphabet - 1)];
  return key;
}

KeyWrapResult WrapFileKey(const KeyWrapRequest& r, IKeyFrame* frame, IKeyWrapUi& ui) {
  const bool hosted = r.workflow == EncryptWorkflow::Hosted;
  // Without the authority's frame there is nothing to wrap with, and a run without a wrapped
  // key could not be opened: it stops here.
  if (!frame) return failed(kNoWrap);
  // Bjca and Fjca wrap only classic packages, while Hrpt and Kt serve both workflows. Every other
  // combination falls through to the wrap failure.
  if (r.ca == Authority::Bjca && !hosted) return wrapBjca(r, *frame);
  if (r.ca == Authority::Hrpt) return wrapHrpt(r, *frame, ui);
  if (r.ca == Authority::Kt) return wrapKt(r, *frame);
  if (r.ca == Authority::Fjca && !hosted) return wrapFjca(r, *frame);
  return failed(kNoWrap);
}

std::string StoreWrappedKey(const std::string& packageFolder, const std::string& wrappedKey) {
  std::string path = (fs::path(packageFolder) / "keyt.txt").string();
  // Writing and then reading back returns the bytes exactly as stored, including the line ending,
  // converted by ansiToUtf8.
  WriteStringList(path, {wrappedKey});
  std::optional<std::string> text = ReadStringListBytes(path);
  if (!text) throw common::UserMessage("无法读取文件：" + path);
  return common::ansiToUtf8(*text);
}

UnwrapResult FetchDecryptKey(const KeyWrapRequest& r, const std::string& keytText, IKeyFrame* frame) {
  auto fail = [](const char* m) { return UnwrapResult{false, m, {}}; };
  std::string key;
  if (r.ca == Authority::Bjca) {
    // Bjca has no unwrapping, so the file key is used directly.
    key = r.fileKey;
  } else if (r.ca == Authority::Hrpt && frame) {
    try {
      if (r.encryType == "ca")
        key = frame->GetDecryptKey(keytText);
      else if (r.encryType == "app")
        key = r.fileKey;
    } catch (...) {
      return fail(kNoUnwrap);
    }
    if (key.empty()) return fail(kNoUnwrap);
  } else if (r.ca == Authority::Kt) {
    if (r.encryType == "ca") {
      if (!frame) return fail(kBadKey);
      std::string wrapped = keytText;
      // compare on a string shorter than 4 characters just returns non-zero, so short texts pass
      // through unchanged.
      if (r.workflow == EncryptWorkflow::Classic && wrapped.compare(0, 4, "KTCA") == 0) wrapped.erase(0, 4);
      key = frame->GetDecryptKey(wrapped);  // an exception ends the run with its own text
      // The key must have exactly the 8 characters MakeFileKey produces.
      if (characters(key) != 8) return fail(kBadKey);
    } else if (r.encryType == "app") {
      key = r.fileKey;
    }
  } else if (r.ca == Authority::Fjca && frame) {
    // The key is opened before unwrapping and closed on both the success and the exception path.
    if (!frame->FJCA_OpenKey()) return fail(kNoOpen);
    try {
      key = frame->GetDecryptKey(keytText);
      frame->FJCA_CloseKey();
    } catch (...) {
      try {
        frame->FJCA_CloseKey();
      } catch (...) {
      }
      return fail(kBadKey);
    }
    if (characters(key) != 8) return fail(kBadKey);
  }
  // No authority gave a key: decrypting with none would prove nothing.
  if (key.empty()) return fail(kNoUnwrap);
  return {true, {}, key};
}

bool KeyFilesReady(const std::string& packageFolder, const std::string& wrappedKey) {
  std::error_code ec;
  // The && chain stops at the first false test. Filesystem errors reported through ec count as a
  // missing file.
  return fs::is_regular_file(fs::path(packageFolder) / "keyt.txt", ec) && characters(wrappedKey) >= 10 &&
         fs::is_regular_file(fs::path(packageFolder) / "keyinfo.ini", ec);
}

}  // namespace quenby
