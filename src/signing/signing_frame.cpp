/*
 * Gives the IKeyFrame key operations their neutral answers: each wrap, unwrap and certificate-date
 * call returns an empty string, and opening or closing the key reports false, so a frame overrides
 * only what its authority has.
 */
#include "signing/signing_frame.h"

namespace quenby {

std::string IKeyFrame::GetDesKey(const std::string&, const std::string&, const std::string&) { return {}; }
std::string IKeyFrame::GetDesKey_app(const std::string&, const std::string&, const std::string&, std::string&,
                                     std::string&) {
  return {};
}
std::string IKeyFrame::GetDesKey_new(const std::string&) { return {}; }
std::string IKeyFrame::GetDecryptKey(const std::string&) { return {}; }
std::string IKeyFrame::getCertDate() { return {}; }
bool IKeyFrame::FJCA_OpenKey() { return false; }
bool IKeyFrame::FJCA_CloseKey() { return false; }

}  // namespace quenby
