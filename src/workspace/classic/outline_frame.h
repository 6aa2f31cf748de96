#pragma once
// The package authority's signing frame as the classic outline uses it: the frame's own
// operations through the frame seam, the outline's small sequences of them (reopen, close and
// forget), and nothing at all while the main window holds no frame of that authority.
#include <string>

#include "core/authority.h"
#include "signing/signing_frame.h"

namespace quenby {

class OutlineFrame {
 public:
  // frame: the main window's frame of that authority; null when there is none.
  OutlineFrame(Authority ca, SigningFrame* frame) : ca_(std::move(ca)), f_(frame) {}

  const Authority& ca() const { return ca_; }
  // The authority's frame exists.
  bool present() const { return f_ != nullptr; }
  // The frame watermarks, tests seals and calls back.
  bool sealReporting() const { return f_ && ca_.traits().sealReports; }

  void open(const std::string& path);
  void close();
  // Closes and clears the hint.
  void closeAndForget();
  // Closes, opens `path` and remembers it in the hint.
  void reopen(const std::string& path);
  std::string hint() const;
  void setHint(const std::string& value);
  // Pages of the open document where the frame can tell; -1 where it cannot.
  int pageCount();

  bool getStartXY(std::string& position, int& page);
  void goTo(const std::string& position);

  // Seal tools on (a document node was selected) or off (the project is encrypted).
  void enableSealTools(bool on);
  // Whether the open document carries a seal; false where the frame cannot tell.
  bool isSignNoclose(const std::string& path);
  // 1 when both texts were stamped; frames that stamp nothing give 1.
  int waterMark(const std::string& file, const std::string& first, const std::string& second);
  void setPriceFile(const std::string& priceFile);

 private:
  Authority ca_;
  SigningFrame* f_;
};

}  // namespace quenby
