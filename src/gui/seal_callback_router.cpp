/*
 * Forwards the frames' five seal callbacks to whichever targets were set. Each call is wrapped so
 * that a missing target gives false and any exception is logged and turned into false.
 */
#include "gui/seal_callback_router.h"

#include <stdexcept>

#include "common/logger.h"
#include "workspace/price/pdf_hash.h"

namespace quenby {

namespace {

// The frames run these from their control's events: nothing may escape into them.
template <typename F>
bool quietly(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    common::programLog(std::string("error:") + e.what());
  } catch (...) {
    common::programLog("error:unknown");
  }
  // Reached only after an exception; a normal return comes from f.
  return false;
}

}  // namespace

bool SealCallbackRouter::signature(const std::string& pdf, const std::string& price) {
  // With no classic outline set, the callback answers false without logging.
  return quietly([&] { return classic_ ? classic_->signature(pdf, price) : false; });
}

bool SealCallbackRouter::delsignature(const std::string& pdf, const std::string& price) {
  return quietly([&] { return classic_ ? classic_->delsignature(pdf, price) : false; });
}

bool SealCallbackRouter::signaturesaas(const std::string& pdf, const std::string& price) {
  return quietly([&] { return hostedPlaced_ ? hostedPlaced_(pdf, price) : false; });
}

bool SealCallbackRouter::delsignaturesaas(const std::string& pdf, const std::string& price) {
  return quietly([&] { return hostedRemoved_ ? hostedRemoved_(pdf, price) : false; });
}

bool SealCallbackRouter::CheckPdfHash(const std::string& pdf, const std::string& price) {
  return quietly([&] {
    // Without a price window, the check is logged as an error and answers false.
    if (!priceUi_) throw std::logic_error("no window for the price check");
    return quenby::CheckPdfHash(pdf, price, *priceUi_);
  });
}

}  // namespace quenby
