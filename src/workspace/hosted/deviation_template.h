#pragma once
// "模板下载": the package's deviation-table template from the server, saved where the user
// chooses.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/open_package.h"

namespace quenby {

inline constexpr std::string_view kTemplateFailurePrefix = "下载偏离表模板失败！\r\n";
// After the prefix: a reply that is not the server's JSON; a file that could not be written (+ path).
inline constexpr std::string_view kTemplateUnreadable = "服务器返回的模板数据无法识别";
inline constexpr std::string_view kTemplateNotSaved = "无法保存文件：";

// "偏离表模板已经下载到\r\n【" + path + "】"
std::string templateSavedMessage(std::string_view path);

class ITemplateView {
 public:
  virtual ~ITemplateView() = default;
  virtual void showMessage(const std::string& text) = 0;
  // Save dialog without filter, the name preset; nullopt when cancelled.
  virtual std::optional<std::filesystem::path> chooseSaveFile(const std::string& suggestedName) = 0;
};

// queryTechDeviation(packageIdbak, supplierId) -> the reply text as it came (Base64). Throws
// the server client's error, which leaves the handler.
using QueryTechDeviation = std::function<std::string(const std::string&, const std::string&)>;

// The handler of "模板下载" for the package (its server id) and the supplier.
void btnDownTempleteClick(ITemplateView& view, const OpenPackage& package, const std::string& supplierId,
                          const QueryTechDeviation& query);

}  // namespace quenby
