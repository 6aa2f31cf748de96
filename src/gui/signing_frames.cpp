/*
 * Keeps at most one host widget per authority on the shared panel. create builds a host with the
 * matching factory only when none exists, free hides and deletes it, and keepOnly frees every
 * other authority before creating the requested one. frame and host return null for an authority
 * without a host.
 */
#include "gui/signing_frames.h"

namespace quenby {

SigningFrames::SigningFrames(QWidget* hostPanel, ISealCallbacks* callbacks, ICertificateAuthority* ca)
    : panel_(hostPanel), callbacks_(callbacks), ca_(ca) {}

SigningFrames::~SigningFrames() { freeAll(); }

void SigningFrames::freeAll() {
  for (Authority::Kind ca : kAuthorities) free(ca);
}

SigningFrame* SigningFrames::frame(const Authority& ca) const {
  // The frame belongs to the host, so it is reachable only while the host exists.
  if (ca == Authority::Hrpt && hrpt_) return &hrpt_->frame();
  if (ca == Authority::Kt && kt_) return &kt_->frame();
  if (ca == Authority::Bjca && bjca_) return &bjca_->frame();
  if (ca == Authority::Fjca && fjca_) return &fjca_->frame();
  return nullptr;
}

QWidget* SigningFrames::host(const Authority& ca) const {
  if (ca == Authority::Hrpt) return hrpt_;
  if (ca == Authority::Kt) return kt_;
  if (ca == Authority::Bjca) return bjca_;
  if (ca == Authority::Fjca) return fjca_;
  return nullptr;
}

void SigningFrames::keepOnly(const Authority& ca) {
  // An unknown authority leaves every existing host in place.
  if (!ca.known()) return;
  for (Authority::Kind other : kAuthorities)
    if (ca != other) free(other);
  create(ca);
}

void SigningFrames::create(const Authority& ca) {
  if (host(ca)) return;
  if (ca == Authority::Hrpt) {
    HrptHostOptions o;
    o.ca = ca_;
    o.mainFrm = callbacks_;
    hrpt_ = CreateHRPTFrm(panel_, o);
  } else {
    SoftCaHostOptions o;
    o.ca = ca_;
    o.mainFrm = callbacks_;
    if (ca == Authority::Kt) kt_ = CreateKTCAFrm(panel_, o);
    else if (ca == Authority::Bjca) bjca_ = CreateBJCAFrm(panel_, o);
    else if (ca == Authority::Fjca) fjca_ = CreateFJCAFrm(panel_, o);
  }
}

void SigningFrames::free(const Authority& ca) {
  QWidget* h = host(ca);
  if (!h) return;
  h->hide();
  delete h;  // the QPointer clears itself
}

void SigningFrames::recreate(const Authority& ca) {
  free(ca);
  create(ca);
}

void SigningFrames::closeDocuments(const Authority& ca) {
  if (!host(ca)) return;
  // Without a host there are no documents to close, hence the early return.
  OutlineFrame(ca, frame(ca)).closeAndForget();
}

}  // namespace quenby
