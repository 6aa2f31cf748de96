#pragma once
// The main window's seal callbacks as the "HRPT" and "FJCA_KT" frames call them: the classic
// twins go to the classic outline, the hosted twins to the hosted seal step, the price-PDF
// check to the recorded hashes.
#include <functional>
#include <string>

#include "signing/frame_ui.h"
#include "workspace/classic/classic_seal_callbacks.h"
#include "workspace/price/price_ui.h"

namespace quenby {

class SealCallbackRouter : public ISealCallbacks {
 public:
  using Callback = std::function<bool(const std::string& pdf, const std::string& price)>;

  // Messages of the price-PDF check.
  void setPriceUi(IPriceUi* ui) { priceUi_ = ui; }

  void setClassic(ClassicSealCallbacks* classic) { classic_ = classic; }
  // The hosted seal step's handlers (signaturesaas, delsignaturesaas).
  void setHosted(Callback placed, Callback removed) {
    hostedPlaced_ = std::move(placed);
    hostedRemoved_ = std::move(removed);
  }

  bool signature(const std::string& APdfFile, const std::string& APriceFile) override;
  bool signaturesaas(const std::string& APdfFile, const std::string& APriceFile) override;
  bool delsignature(const std::string& APdfFile, const std::string& APriceFile) override;
  bool delsignaturesaas(const std::string& APdfFile, const std::string& APriceFile) override;
  bool CheckPdfHash(const std::string& APdfFile, const std::string& APriceFile) override;

 private:
  IPriceUi* priceUi_ = nullptr;
  ClassicSealCallbacks* classic_ = nullptr;
  Callback hostedPlaced_, hostedRemoved_;
};

}  // namespace quenby
