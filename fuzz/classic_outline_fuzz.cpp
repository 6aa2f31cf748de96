// The classic outline's parsers of outside and stored text: the server's outline reply and the
// imported-document list file (data folder, possibly damaged or hand-edited), also as restored
// when it is damaged: the list then always starts with the import entry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "fuzz_files.h"
#include "workspace/classic/classic_file_list.h"
#include "workspace/classic/classic_outline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    common::Json reply = common::Json::parse(text);
    quenby::TreeModel tv;
    quenby::OutlineBuild b = quenby::buildOutlineFromReply(reply, {"http://h", "P", "S", "1"}, tv);
    // A built outline always ends with the price part; a failed one is empty.
    if (b.ok() != !tv.empty()) __builtin_trap();
    if (b.ok() && tv.top(tv.topCount() - 1)->request()->requestId != "99") __builtin_trap();
    tv.forEach([](quenby::TreeNode& n) {
      if (!n.request() || n.imageIndex() != n.selectedIndex()) __builtin_trap();
    });
  } catch (const common::JsonError&) {
  }
  try {
    // A folder that does not exist: no stored name may reach a file.
    for (const auto& row : quenby::parseFileList(text, "/nonexistent-bid-folder", {}))
      if (row.subItems.empty()) __builtin_trap();
  } catch (const common::JsonError&) {
  }
  const auto list = fuzzfiles::Write("S-1.filelist", text);
  quenby::RestoredFileList restored = quenby::restoreFileList(list, "/nonexistent-bid-folder", {});
  if (restored.rows.empty() || restored.rows.front().caption != quenby::kImportEntryCaption) __builtin_trap();
  if (!restored.damage.empty() && restored.rows.size() != 1 + restored.recovered + restored.found) __builtin_trap();
  return 0;
}
