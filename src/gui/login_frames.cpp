/*
 * Fronts the login window's signing frames over one FrameHolder. Each call asks the holder's
 * create for the authority's frame, then reads the client's version, a car number, a key's serial
 * and supplier, or a PIN check from it. The key calls first refuse authorities whose traits read
 * no key.
 */
#include "gui/login_frames.h"

#include <stdexcept>

#include "signing/bjca_frame.h"
#include "signing/hrpt_frame.h"

namespace quenby {

namespace {

// Key reading and the PIN check belong to the frames that read keys.
void needsKeyReading(const Authority& ca) {
  if (!ca.traits().readsKey) throw std::logic_error("the " + ca.code() + " frame reads no key");
}

}  // namespace

std::string LoginFrames::hrptVersion() { return frames_.create(Authority::Hrpt).frameAs<THRPTFrm>().getversion(); }

void LoginFrames::prepareFrame(const Authority& ca) {
  // The other authorities' frames are freed first, so an unknown authority leaves none of them
  // alive.
  frames_.freeOthers(ca);
  if (ca.known()) frames_.create(ca);
}

std::string LoginFrames::bjcaCarNo() { return frames_.create(Authority::Bjca).frameAs<TBJCAFrm>().GetCarNo(); }

bool LoginFrames::readKey(const Authority& ca, std::string& serial, std::string& supplier) {
  needsKeyReading(ca);
  return frames_.create(ca).frame().keyNumber(serial, supplier);
}

std::string LoginFrames::checkKey(const Authority& ca, const std::string& pin) {
  needsKeyReading(ca);
  return frames_.create(ca).frame().checkPin(pin);
}

}  // namespace quenby
