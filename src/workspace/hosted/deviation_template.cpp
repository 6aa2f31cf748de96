#include "workspace/hosted/deviation_template.h"

#include "common/base64.h"
#include "common/json.h"
#include "common/logger.h"
#include "common/text.h"
#include "platform/atomic_file.h"

namespace quenby {

using common::Json;

std::string templateSavedMessage(std::string_view path) {
  return "偏离表模板已经下载到\r\n【" + std::string(path) + "】";
}

namespace {

// The server's name is only a suggestion for the dialog: its last path piece, never a folder.
std::string suggestedName(std::string name) {
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

}  // namespace

void btnDownTempleteClick(ITemplateView& view, const OpenPackage& package, const std::string& supplierId,
                          const QueryTechDeviation& query) {
  std::string reply = query(package.packageId(), supplierId);
  auto decoded = common::base64Decode(reply);
  std::string text = decoded ? common::ansiToUtf8(*decoded) : std::string();
  if (text.empty()) return;
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const std::exception& e) {
    // The parser's words are for the log; the user is told what went wrong in theirs.
    common::programLog(std::string("error:") + e.what());
    view.showMessage(std::string(kTemplateFailurePrefix) + std::string(kTemplateUnreadable));
    return;
  }
  if (parsed.text("code") != "200") {
    view.showMessage(std::string(kTemplateFailurePrefix) + parsed.text("msg"));
    return;
  }
  auto target = view.chooseSaveFile(suggestedName(parsed.text("data.fileName")));
  if (!target) return;
  auto bytes = common::base64Decode(parsed.text("data.contents"));
  if (!bytes) {
    view.showMessage(std::string(kTemplateFailurePrefix) + "模板内容不是有效的Base64文本");
    return;
  }
  try {
    writeFileAtomically(*target, *bytes);
  } catch (const std::exception& e) {
    // The system's reason (in English) goes to the log; the message names the file.
    common::programLog(std::string("error:") + e.what());
    view.showMessage(std::string(kTemplateFailurePrefix) + std::string(kTemplateNotSaved) + target->string());
    return;
  }
  view.showMessage(templateSavedMessage(target->string()));
}

}  // namespace quenby
