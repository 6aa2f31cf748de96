#pragma once
// The supplier at the simulator's quotation page: typing into its fields (an input event
// follows each, as after real typing) and filling the whole form in.
#include <chrono>
#include <string>

#include "gui/quotation_browser.h"

namespace guitest {

inline std::string pageValue(quenby::QuotationBrowser& browser, const std::string& expression) {
  return browser.evaluate(quenby::EvalScriptFor(expression), std::chrono::milliseconds(10000)).text;
}

inline void typeIntoPage(quenby::QuotationBrowser& browser, const std::string& id, const std::string& text) {
  pageValue(browser, "(function(){var e=document.getElementById('" + id + "');e.focus();e.value='" + text +
                         "';e.dispatchEvent(new Event('input'));return 1;})()");
}

// Brand, model "FusionServer-<i>" and unit price (i + 1) * 1000 + 0.5 of each of the eight
// items, delivery period and place. The total comes to 127012.50.
inline void fillSimQuotation(quenby::QuotationBrowser& browser) {
  for (int i = 0; i < 8; ++i) {
    typeIntoPage(browser, "brand" + std::to_string(i), "华为");
    typeIntoPage(browser, "model" + std::to_string(i), "FusionServer-" + std::to_string(i));
    typeIntoPage(browser, "price" + std::to_string(i), std::to_string(1000 * (i + 1)) + ".5");
  }
  typeIntoPage(browser, "deliveryDate", "合同签订后30日内");
  typeIntoPage(browser, "deliveryAddress", "福州市鼓楼区采购人指定地点");
}

}  // namespace guitest
