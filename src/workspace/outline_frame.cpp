/*
 * Sends each frame operation to the one of the four slots that matches the authority, through
 * isHrpt/isKt/isBjca/isFjca, which test both the authority and that the slot is non-null. With no
 * matching frame, the setters do nothing and the getters return an empty hint, false, or -1 for
 * the page count.
 */
#include "workspace/outline_frame.h"

namespace quenby {

bool OutlineFrame::present() const { return isHrpt() || isKt() || isBjca() || isFjca(); }

void OutlineFrame::open(const std::string& path) {
  // No document to show: the controls would only report a path error.
  if (path.empty()) return;
  if (isBjca()) s_.bjca->Open(path);
  else if (isHrpt()) s_.hrpt->Open(path);
  else if (isKt()) s_.kt->loadPDFDocument(path);
  else if (isFjca()) s_.fjca->WebOpenLocalFile(path);
}

void OutlineFrame::close() {
  if (isBjca()) s_.bjca->CloseAll();
  else if (isHrpt()) s_.hrpt->CloseAll();
  else if (isKt()) s_.kt->CloseDocument();
  else if (isFjca()) s_.fjca->WebClose();
}

void OutlineFrame::closeAndForget() {
  close();
  setHint("");
}

void OutlineFrame::reopen(const std::string& path) {
  // Closing first means an empty path leaves the frame with nothing open rather than the previous
  // document.
  close();
  open(path);
  setHint(path);  // empty when there is nothing to show
}

void OutlineFrame::reopenDeviation(const std::string& path) {
  // FJCA_KT takes its deviation document through CloseAll and Open, not the CloseDocument and
  // loadPDFDocument that close and open use, and has no empty-path check here.
  if (isKt()) {
    s_.kt->CloseAll();
    s_.kt->Open(path);
    s_.kt->SetHint(path);
    return;
  }
  reopen(path);
}

std::string OutlineFrame::hint() const {
  if (isBjca()) return s_.bjca->GetHint();
  if (isHrpt()) return s_.hrpt->GetHint();
  if (isKt()) return s_.kt->GetHint();
  if (isFjca()) return s_.fjca->GetHint();
  return {};
}

void OutlineFrame::setHint(const std::string& value) {
  if (isBjca()) s_.bjca->SetHint(value);
  else if (isHrpt()) s_.hrpt->SetHint(value);
  else if (isKt()) s_.kt->SetHint(value);
  else if (isFjca()) s_.fjca->SetHint(value);
}

int OutlineFrame::pageCount() {
  if (isHrpt()) return s_.hrpt->PageCount();
  // FJCA_KT only tells whether a PDF is loaded: 0 with none, otherwise -1 because its page count
  // is unknown.
  if (isKt()) return s_.kt->PdfFile().empty() ? 0 : -1;
  return -1;
}

bool OutlineFrame::getStartXY(std::string& position, int& page) {
  if (isBjca()) return s_.bjca->GetStartXY(position, page);
  if (isHrpt()) return s_.hrpt->GetStartXY(position, page);
  if (isKt()) return s_.kt->GetStartXY(position, page);
  if (isFjca()) return s_.fjca->GetStartXY(position, page);
  return false;
}

void OutlineFrame::goTo(const std::string& position) {
  if (isBjca()) s_.bjca->SetCoordinate(position);
  else if (isHrpt()) s_.hrpt->SetCoordinate(position);
  else if (isKt()) s_.kt->GoToPdfPos(position);
  else if (isFjca()) s_.fjca->SetCoordinate(position);
}

void OutlineFrame::enableSealTools(bool on) {
  if (isBjca() || isFjca()) {
    // The else branch means FJCA, since the outer test admits only BJCA or FJCA.
    auto enable = [&](const std::string& tools, int value) {
      if (isBjca()) s_.bjca->EnableTools(tools, value);
      else s_.fjca->EnableTools(tools, value);
    };
    if (on) {
      // Turning on sets the first tool string to 2 and the three others to 1; turning off resets
      // only those three, leaving the first as it was.
      enable("签章脱密", 2);
      enable("电子签章;批量验证;签章参数", 1);
    } else {
      enable("电子签章;批量验证;签章参数", 0);
    }
  } else if (isHrpt()) {
    s_.hrpt->EnableToolsmenu(on ? 1 : 0);
  } else if (isKt()) {
    s_.kt->EnableToolsmenu(on ? 1 : 0);
  }
}

bool OutlineFrame::isSignNoclose(const std::string& path) {
  if (isHrpt()) return s_.hrpt->Is_Sign_noclose(path);
  if (isKt()) return s_.kt->Is_Sign_noclose(path);
  return false;
}

int OutlineFrame::waterMark(const std::string& file, const std::string& first, const std::string& second) {
  if (isHrpt()) return s_.hrpt->WaterMark(first, second);
  if (isKt()) return s_.kt->WaterMark(file, first, second);
  // Also 1 when no frame exists at all, so callers see success though nothing was stamped.
  return 1;
}

void OutlineFrame::setPriceFile(const std::string& priceFile) {
  if (isHrpt()) s_.hrpt->SetPriceFile(priceFile);
  else if (isKt()) s_.kt->SetPriceFile(priceFile);
  else if (isBjca()) s_.bjca->SetPriceFile(priceFile);
  else if (isFjca()) s_.fjca->SetPriceFile(priceFile);
}

}  // namespace quenby
