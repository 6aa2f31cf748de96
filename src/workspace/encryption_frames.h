#pragma once
// The four signing frames as the encryption uses them: their key operations (key_frames.h),
// the seal test of "HRPT" and "FJCA_KT", closing the shown document, and the seal tools off
// once the bid is encrypted. Main thread only, like the frames.
#include <memory>

#include "workspace/encryption_controller.h"
#include "workspace/key_frames.h"

namespace quenby {

inline constexpr const char* kEncryptedToolsOff = "电子签章;批量验证;签章参数";

class HrptEncryptFrame : public IEncryptFrame {
 public:
  explicit HrptEncryptFrame(THRPTFrm& f) : f_(f), keys_(f) {}
  IKeyFrame& keys() override { return keys_; }
  bool Is_Sign(const std::string& file) override { return f_.Is_Sign(file); }
  void closeDocument() override {
    f_.CloseAll();
    f_.SetHint("");
  }
  void disableSealTools() override { f_.EnableToolsmenu(0); }

 private:
  THRPTFrm& f_;
  HrptKeyFrame keys_;
};

class KtEncryptFrame : public IEncryptFrame {
 public:
  explicit KtEncryptFrame(TKTCAFrm& f) : f_(f), keys_(f) {}
  IKeyFrame& keys() override { return keys_; }
  bool Is_Sign(const std::string& file) override { return f_.Is_Sign(file); }
  void closeDocument() override {
    f_.CloseDocument();
    f_.SetHint("");
  }
  void disableSealTools() override { f_.EnableToolsmenu(0); }

 private:
  TKTCAFrm& f_;
  KtKeyFrame keys_;
};

class BjcaEncryptFrame : public IEncryptFrame {
 public:
  explicit BjcaEncryptFrame(TBJCAFrm& f) : f_(f), keys_(f) {}
  IKeyFrame& keys() override { return keys_; }
  bool Is_Sign(const std::string&) override { return true; }  // not tested for this authority
  void closeDocument() override {
    f_.CloseAll();
    f_.SetHint("");
  }
  void disableSealTools() override { f_.EnableTools(kEncryptedToolsOff, 0); }

 private:
  TBJCAFrm& f_;
  BjcaKeyFrame keys_;
};

class FjcaEncryptFrame : public IEncryptFrame {
 public:
  explicit FjcaEncryptFrame(TFJCAFrm& f) : f_(f), keys_(f) {}
  IKeyFrame& keys() override { return keys_; }
  bool Is_Sign(const std::string&) override { return true; }  // not tested for this authority
  void closeDocument() override {
    f_.WebClose();
    f_.SetHint("");
  }
  void disableSealTools() override { f_.EnableTools(kEncryptedToolsOff, 0); }

 private:
  TFJCAFrm& f_;
  FjcaKeyFrame keys_;
};

// One adapter for the frame the window holds now; a frame created anew gets a new adapter.
template <class Frame, class Adapter>
class EncryptFrameSlot {
 public:
  IEncryptFrame* of(Frame* frame) {
    if (!frame) return nullptr;
    if (frame != frame_) adapter_ = std::make_unique<Adapter>(*frame), frame_ = frame;
    return adapter_.get();
  }

 private:
  Frame* frame_ = nullptr;
  std::unique_ptr<Adapter> adapter_;
};

}  // namespace quenby
