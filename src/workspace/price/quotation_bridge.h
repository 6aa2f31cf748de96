#pragma once
// The quotation page in the main window's browser, as the workspace talks to it: the page's
// script object newSupplierQuotation is asked to publish its data, saved data is pushed into a
// loaded page, the local server's port is told to every loaded page, and values are read back
// from the page's globals. The browser itself is a window (gui/quotation_browser.h); this
// side holds the rules and is driven by tests through a fake browser.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quenby {

inline constexpr std::string_view kBorrowJsonScript = "newSupplierQuotation.borrowJson()";
inline constexpr std::string_view kSetBorrowJsonPrefix = "newSupplierQuotation.setborrowJson(";
inline constexpr std::string_view kPortScriptPrefix = "port = ";
inline constexpr std::string_view kUnsupportedResultType = "Result data type need to be string, int, uint or double!";
// The port the page knows without being told.
inline constexpr std::string_view kDefaultPagePort = "30000";
// How long the main thread waits for the page's answer before it takes it as no answer.
inline constexpr std::chrono::milliseconds kPageScriptTimeout{20000};

// What the page answered to one evaluation.
struct PageScriptReply {
  bool answered = false;  // false: no answer within the time allowed
  bool ok = false;        // the expression gave a string, Boolean or number
  std::string text;       // the value as text, or the error text
};

// Told by the browser when a page starts and ends loading (main thread).
class IQuotationPageEvents {
 public:
  virtual ~IQuotationPageEvents() = default;
  virtual void pageLoadStarted() = 0;
  virtual void pageLoadFinished(bool ok) = 0;
};

// The embedded browser. Every call is made on the main thread.
class IQuotationBrowser {
 public:
  virtual ~IQuotationBrowser() = default;
  virtual void setEvents(IQuotationPageEvents* events) = 0;
  // Runs a script in the shown page and does not wait for it.
  virtual void runScript(const std::string& script) = 0;
  // Evaluates the script (EvalScriptFor of an expression) and waits for its answer at most
  // `timeout`; the window keeps painting meanwhile but takes no user input.
  virtual PageScriptReply evaluate(const std::string& script, std::chrono::milliseconds timeout) = 0;
  // Waits (at most `timeout`) until the page has taken the keys typed into it so far. A script
  // reaches the page another way than keys do and can overtake the last ones typed. False
  // when the page did not confirm in time.
  virtual bool settleInput(std::chrono::milliseconds timeout) = 0;
  // The address the browser shows or is loading; empty before the first load.
  virtual std::string address() const = 0;
  virtual void load(const std::string& url) = 0;
  // The developer tools window for the shown page.
  virtual void openDevTools() = 0;
  // Prints the shown page with default settings into the file; false when printing failed
  // or did not end within `timeout`.
  virtual bool printToPdf(const std::filesystem::path& file, std::chrono::milliseconds timeout) = 0;
};

// The script the browser evaluates for an expression: it answers [flag, text] as the render
// side of the bridge does: a string unchanged, a Boolean as "-1" or "0", a number as decimal
// text; any other value [false, kUnsupportedResultType]; an exception [false, its message].
// Names resolve to the page's globals, so assignments such as "port = 1" reach them.
std::string EvalScriptFor(std::string_view expression);

// Length as the page counts it (UTF-16 code units).
std::size_t PageTextLength(std::string_view utf8);

class QuotationBridge : public IQuotationPageEvents {
 public:
  struct Options {
    std::chrono::milliseconds timeout = kPageScriptTimeout;
    std::function<void(std::string_view)> log;  // default common::programLog
    std::function<long long()> nowMs;           // default steady clock
  };

  // priceport: the local page server's port as text, read at every page load.
  QuotationBridge(IQuotationBrowser& browser, std::function<std::string()> priceport, Options options);
  QuotationBridge(IQuotationBrowser& browser, std::function<std::string()> priceport)
      : QuotationBridge(browser, std::move(priceport), Options{}) {}
  ~QuotationBridge() override;
  QuotationBridge(const QuotationBridge&) = delete;
  QuotationBridge& operator=(const QuotationBridge&) = delete;

  // The expression's value as text. Empty for an empty expression, a page that did not
  // answer in time, an answer whose flag is false, and when minLength > 0 and the value has
  // at most minLength characters.
  std::string EvalPageScript(const std::string& expression, int minLength);

  // Lets the keys the user typed reach the page before its data is read.
  void SettleInput();

  // Runs a script in the page (fire and forget). While a page is loading the script waits
  // for the load to end, so that it reaches the page that is being shown, not the one before.
  void RunPageScript(const std::string& script);

  // Loads a page into the browser; scripts run meanwhile wait for it.
  void LoadPage(const std::string& url);

  // Pushes the saved quotation file into the page; false (nothing done) without the file.
  bool LoadQuotationIntoPage(const std::filesystem::path& file);

  // The quotation page of the classic price part: loads the address when the browser shows
  // another one, then pushes the saved quotation when there is one.
  void ShowQuotationPage(const std::string& url, const std::filesystem::path& priceFile);

  void actDevToolExecute() { browser_.openDevTools(); }
  bool loading() const { return loading_; }
  IQuotationBrowser& browser() { return browser_; }

  // IQuotationPageEvents: webBrowser2LoadStart, webBrowser2LoadEnd.
  void pageLoadStarted() override;
  void pageLoadFinished(bool ok) override;

 private:
  void log(std::string_view text) const;

  IQuotationBrowser& browser_;
  std::function<std::string()> priceport_;
  Options options_;
  bool loading_ = false;
  std::deque<std::string> waiting_;  // scripts for the page being loaded
};

// The quotation page in the embedded browser, as the classic workspace asks for it.
class IQuotationPage {
 public:
  virtual ~IQuotationPage() = default;
  // Loads the address, once the browser has been made.
  virtual void loadQuotationUrl(const std::string& url) = 0;
  // The price part selected: the page at that address (loaded when the browser shows another
  // one), with the package's saved quotation (".price") pushed into it when there is one.
  virtual void showQuotationPage(const std::string& url) = 0;
};

}  // namespace quenby
