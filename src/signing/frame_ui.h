#pragma once
// What a signing frame shows: modal messages and the QR-code window of the phone
// authorisation. The frames only speak to this; the window layer implements it.
#include <memory>
#include <string>

namespace quenby {

// The QR-code window while it exists (the frame's FFormcode).
class IQrCodeWindow {
 public:
  virtual ~IQrCodeWindow() = default;
  // Runs the modal loop until the user or Close() ends it.
  virtual void ShowModal() = 0;
  // Ends the modal loop when it runs (takes effect once the current event returns).
  virtual void Close() = 0;
  virtual bool Showing() const = 0;
};

class IFrameUi {
 public:
  virtual ~IFrameUi() = default;
  virtual void ShowMessage(const std::string& text) = 0;
  // The window "加密授权码" showing the picture file (empty when the file is missing).
  virtual std::unique_ptr<IQrCodeWindow> CreateQrCodeWindow(const std::string& picturePath) = 0;
};

// The main window's operations the frames call after a seal was placed or removed and before
// an HRPT seal tool is used on a price PDF; all take the sealed PDF's path and the price file.
class ISealCallbacks {
 public:
  virtual ~ISealCallbacks() = default;
  virtual bool signature(const std::string& APdfFile, const std::string& APriceFile) = 0;
  virtual bool signaturesaas(const std::string& APdfFile, const std::string& APriceFile) = 0;
  virtual bool delsignature(const std::string& APdfFile, const std::string& APriceFile) = 0;
  virtual bool delsignaturesaas(const std::string& APdfFile, const std::string& APriceFile) = 0;
  virtual bool CheckPdfHash(const std::string& APdfFile, const std::string& APriceFile) = 0;
};

}  // namespace quenby
