/*
 * Keeps at most one frame host per authority kind in a map of guarded pointers. Hosts are created
 * in the panel on demand and deleted on free; keepOnly and recreate are both built from free and
 * create.
 */
#include "gui/frame_holder.h"

namespace quenby {

FrameHost* FrameHolder::host(const Authority& ca) const {
  auto it = hosts_.find(ca.kind());
  // A QPointer entry reads null once its host was deleted elsewhere, so the lookup returns null in
  // that case too.
  return it == hosts_.end() ? nullptr : it->second.data();
}

SigningFrame* FrameHolder::frame(const Authority& ca) const {
  FrameHost* h = host(ca);
  return h ? &h->frame() : nullptr;
}

FrameHost& FrameHolder::create(const Authority& ca) {
  // An existing host is reused, so create never makes a second frame for the same kind.
  if (FrameHost* h = host(ca)) return *h;
  FrameHost* h = CreateFrameHost(panel_.data(), ca.kind(), options_);
  hosts_[ca.kind()] = h;
  return *h;
}

void FrameHolder::free(const Authority& ca) {
  FrameHost* h = host(ca);
  // The key is erased even when the host is already gone, so no stale entry remains.
  hosts_.erase(ca.kind());
  if (!h) return;
  h->hide();
  delete h;
}

void FrameHolder::freeOthers(const Authority& ca) {
  for (Authority::Kind other : kAuthorities)
    if (ca != other) free(other);
}

void FrameHolder::keepOnly(const Authority& ca) {
  // An unknown code returns before anything is freed.
  if (!ca.known()) return;
  freeOthers(ca);
  create(ca);
}

void FrameHolder::recreate(const Authority& ca) {
  free(ca);
  create(ca);
}

void FrameHolder::closeDocuments(const Authority& ca) {
  if (SigningFrame* f = frame(ca)) {
    f->close();
    f->setHint("");
  }
}

}  // namespace quenby
