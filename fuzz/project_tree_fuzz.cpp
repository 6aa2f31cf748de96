// The workspace's parsers of outside and stored text: the project list reply (server), the tree
// files (data folder, possibly damaged) and the version texts of the certificate-client check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "workspace/project_list.h"
#include "workspace/tree_file.h"
#include "workspace/workspace_routines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& row : quenby::projectRowsOf(common::Json::parse(text)))
      if (row.caption.empty() && row.subItems.size() != quenby::kProjectSubItemCount) __builtin_trap();
  } catch (const common::JsonError&) {
  }
  for (auto kind : {quenby::TreeFileKind::Outline, quenby::TreeFileKind::Review}) {
    quenby::TreeModel tree;
    try {
      quenby::parseTreeFile(text, kind, tree);
      // What was read writes and reads back to the same shape.
      quenby::TreeModel again;
      quenby::parseTreeFile(quenby::treeFileBytes(tree, kind, {}), kind, again);
      if (again.size() != tree.size()) __builtin_trap();
    } catch (const quenby::TreeFileError&) {
      if (!tree.empty()) __builtin_trap();
    }
  }
  size_t dot = text.find('|');
  try {
    quenby::VersionAtLeast(text.substr(0, dot), dot == std::string_view::npos ? "" : text.substr(dot + 1));
  } catch (const quenby::VersionFormatError&) {
  }
  return 0;
}
