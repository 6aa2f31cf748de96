#include "workspace/price/quotation_bridge.h"

#include <algorithm>
#include <chrono>

#include "common/logger.h"
#include "common/text.h"
#include "workspace/price/price_files.h"

namespace quenby {

namespace {

// The expression as a JavaScript string literal: it reaches eval() as data, never as code of
// the wrapper around it.
std::string jsStringLiteral(std::string_view text) {
  std::string out = "\"";
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // U+2028 and U+2029 end a line in older script engines; keep them escaped.
  for (std::string_view sep : {std::string_view("\xE2\x80\xA8"), std::string_view("\xE2\x80\xA9")}) {
    for (size_t at = out.find(sep); at != std::string::npos; at = out.find(sep, at))
      out.replace(at, sep.size(), sep == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029");
  }
  return out + "\"";
}

}  // namespace

std::string EvalScriptFor(std::string_view expression) {
  // The expression is code of the page's own making, written in place rather than handed to
  // eval(): a page whose security policy forbids eval still answers. The line break keeps a
  // trailing comment from swallowing the closing parenthesis.
  return "(function(){try{var v=(function(){return (" + std::string(expression) +
         "\n);})();switch(typeof v){"
         "case 'string':return [true,v];"
         "case 'boolean':return [true,v?'-1':'0'];"
         "case 'number':return "
         "[true,Number.isInteger(v)&&Math.abs(v)<1e21?v.toFixed(0):String(Number(v.toPrecision(15)))];"
         "default:return [false," +
         jsStringLiteral(kUnsupportedResultType) +
         "];}}catch(e){return [false,String(e&&e.message!==undefined?e.message:e)];}})()";
}

std::size_t PageTextLength(std::string_view utf8) { return common::utf8ToUtf16(utf8).size(); }

QuotationBridge::QuotationBridge(IQuotationBrowser& browser, std::function<std::string()> priceport, Options options)
    : browser_(browser), priceport_(std::move(priceport)), options_(std::move(options)) {
  browser_.setEvents(this);
}

QuotationBridge::~QuotationBridge() { browser_.setEvents(nullptr); }

void QuotationBridge::log(std::string_view text) const {
  if (options_.log)
    options_.log(text);
  else
    common::programLog(text);
}

std::string QuotationBridge::EvalPageScript(const std::string& expression, int minLength) {
  if (expression.empty()) return {};
  auto now = [this] {
    if (options_.nowMs) return options_.nowMs();
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  const long long start = now();
  PageScriptReply reply = browser_.evaluate(EvalScriptFor(expression), options_.timeout);
  const long long elapsed = now() - start;
  std::string result;
  if (!reply.answered) {
    log("error:页面脚本无响应;Param:" + expression + ";等待:" + std::to_string(elapsed) + "ms");
  } else if (!reply.ok) {
    // An error text is no value: it must not be stored as the page's data.
    log("error:页面脚本失败;Param:" + expression + ";" + reply.text);
  } else {
    result = std::move(reply.text);
  }
  const std::size_t length = PageTextLength(result);
  log("info:页面保存;Param:" + expression + ";耗时:" + std::to_string(elapsed) + "ms;length:" + std::to_string(length));
  if (minLength > 0 && length <= static_cast<std::size_t>(minLength)) result.clear();
  return result;
}

void QuotationBridge::SettleInput() {
  // Keys that take longer than this are not coming: the save goes on without waiting longer.
  constexpr std::chrono::milliseconds kSettleLimit{5000};
  if (!browser_.settleInput(std::min(options_.timeout, kSettleLimit)))
    log("error:页面未确认键盘输入;Param:" + browser_.address());
}

void QuotationBridge::RunPageScript(const std::string& script) {
  if (script.empty()) return;
  if (loading_)
    waiting_.push_back(script);
  else
    browser_.runScript(script);
}

void QuotationBridge::LoadPage(const std::string& url) {
  // The browser tells the start of a load only later; scripts from now on are for the new page.
  loading_ = true;
  browser_.load(url);
}

bool QuotationBridge::LoadQuotationIntoPage(const std::filesystem::path& file) {
  std::optional<std::string> text = LoadPriceText(file);
  if (!text) return false;
  RunPageScript(std::string(kSetBorrowJsonPrefix) + *text + ")");
  return true;
}

void QuotationBridge::ShowQuotationPage(const std::string& url, const std::filesystem::path& priceFile) {
  if (browser_.address() != url) LoadPage(url);
  LoadQuotationIntoPage(priceFile);
}

void QuotationBridge::pageLoadStarted() { loading_ = true; }

void QuotationBridge::pageLoadFinished(bool ok) {
  loading_ = false;
  if (!ok) log("error:报价页面加载失败:" + browser_.address());
  const std::string port = priceport_ ? priceport_() : std::string();
  if (browser_.address().size() > 4 && !port.empty() && port != kDefaultPagePort)
    browser_.runScript(std::string(kPortScriptPrefix) + port);
  std::deque<std::string> scripts;
  scripts.swap(waiting_);
  for (const std::string& s : scripts) browser_.runScript(s);
}

}  // namespace quenby
