#pragma once
// The window side of the software seal application: shows the document, the custom tools,
// and asks where a seal goes. The window layer implements it; without one the application
// works headless (positions given in advance).
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenby::softca {

// A position on a page as the viewer shows it: points from the top-left corner, page upright.
struct PagePoint {
  int page = 1;  // 1-based
  double x = 0, y = 0;
};

struct SealTool {
  std::string number;
  std::string caption;
  std::string pictureBase64;  // PNG; empty: use the icon number
  int icon = 0;
  bool enabled = false;
};

class ISealViewport {
 public:
  virtual ~ISealViewport() = default;
  virtual void ShowDocument(const std::string& path, int page) = 0;  // (re)loads the file
  virtual void ClearDocument() = 0;
  virtual int CurrentPage() const = 0;  // 1-based, 0 without document
  virtual void GoToPage(int page) = 0;
  virtual void SetTools(const std::vector<SealTool>& tools) = 0;
  // Asks the user to click where the seal goes and answers through `done` (nullopt when
  // cancelled). False when no one can click: the application then uses its preset position.
  virtual bool RequestPosition(const std::string& hint, std::function<void(std::optional<PagePoint>)> done) = 0;
  virtual void ShowMessage(const std::string& text) = 0;
  // Shows the QR picture of a phone authorisation until `answered` (asked now and then)
  // says yes or the user closes it. False when no one can see it.
  virtual bool ShowPhoneCode(const std::string& picturePath, std::function<bool()> answered) = 0;
};

// What the viewport reports back to the application.
class ISealViewportOwner {
 public:
  virtual ~ISealViewportOwner() = default;
  virtual void ToolClicked(const std::string& number) = 0;
  // The user asked to take away the seal under this point.
  virtual void RemoveSealAt(const PagePoint& at) = 0;
  // The page's size in points as the control places seals on it (rotation applied), so that
  // a click lands where the seal goes; nullopt: the viewer's own reading of the page.
  virtual std::optional<std::pair<double, double>> PageSize(const std::string& path, int page) {
    (void)path;
    (void)page;
    return std::nullopt;
  }
};

}  // namespace quenby::softca
