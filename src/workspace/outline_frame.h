#pragma once
// The package authority's signing frame as the classic outline uses it: each operation is
// the one the authority's frame has for it (open: "BJCA"/"HRPT" Open, "FJCA_KT"
// loadPDFDocument, "FJCA" WebOpenLocalFile, and so on), and does nothing when the main window
// holds no frame of that authority.
#include <string>

#include "core/authority.h"

#include "signing/bjca_frame.h"
#include "signing/fjca_frame.h"
#include "signing/hrpt_frame.h"
#include "signing/kt_frame.h"

namespace quenby {

// The main window's four frame slots; a slot is null while its frame does not exist.
struct FrameSlots {
  THRPTFrm* hrpt = nullptr;
  TKTCAFrm* kt = nullptr;
  TBJCAFrm* bjca = nullptr;
  TFJCAFrm* fjca = nullptr;
};

class OutlineFrame {
 public:
  // Not named "slots": Qt defines that away, and a Qt file would get a frame with no slots.
  OutlineFrame(Authority ca, FrameSlots frameSlots) : ca_(std::move(ca)), s_(frameSlots) {}

  const Authority& ca() const { return ca_; }
  // The authority's frame exists.
  bool present() const;
  bool isHrpt() const { return ca_ == Authority::Hrpt && s_.hrpt; }
  bool isKt() const { return ca_ == Authority::Kt && s_.kt; }
  bool isBjca() const { return ca_ == Authority::Bjca && s_.bjca; }
  bool isFjca() const { return ca_ == Authority::Fjca && s_.fjca; }
  // "HRPT" and "FJCA_KT": the frames that watermark, test seals and call back.
  bool sealReporting() const { return isHrpt() || isKt(); }

  void open(const std::string& path);
  void close();
  // Closes and clears the hint.
  void closeAndForget();
  // Closes, opens `path` and remembers it in the hint.
  void reopen(const std::string& path);
  // A deviation item's document: "FJCA_KT" uses CloseAll and Open there.
  void reopenDeviation(const std::string& path);
  std::string hint() const;
  void setHint(const std::string& value);
  // Pages of the open document where the frame can tell (HRPT); -1 where it cannot.
  int pageCount();

  bool getStartXY(std::string& position, int& page);
  // SetCoordinate, "FJCA_KT" GoToPdfPos.
  void goTo(const std::string& position);

  // Seal tools on (a document node was selected) or off (the project is encrypted).
  void enableSealTools(bool on);
  // Whether the open document carries a seal; false where the frame cannot tell.
  bool isSignNoclose(const std::string& path);
  // 1 when both texts were stamped; "BJCA" and "FJCA" stamp nothing and give 1.
  int waterMark(const std::string& file, const std::string& first, const std::string& second);
  void setPriceFile(const std::string& priceFile);

 private:
  Authority ca_;
  FrameSlots s_;
};

}  // namespace quenby
