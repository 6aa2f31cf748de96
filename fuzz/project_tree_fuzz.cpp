// The workspace's parsers of outside and stored text: the project list reply (server), the tree
// files (data folder, possibly damaged), what a damaged tree file still tells, and the version
// texts of the certificate-client check.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "workspace/package/project_list.h"
#include "workspace/package/tree_file.h"
#include "workspace/package/tree_salvage.h"
#include "workspace/package/workspace_routines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The list read row by row is the list read from the whole tree.
  bool streamed = false;
  quenby::ProjectListReply read;
  try {
    read = quenby::readProjectListReply(text);
    streamed = true;
  } catch (const common::JsonError&) {
  }
  try {
    const common::Json whole = common::Json::parse(text);
    if (!streamed) __builtin_trap();
    const quenby::ProjectList rows = quenby::projectRowsOf(whole);
    if (rows.size() != read.rows.size()) __builtin_trap();
    for (size_t i = 0; i < rows.size(); ++i) {
      const quenby::ProjectRow a = rows.row(i), b = read.rows.row(i);
      if (a.caption != b.caption || a.subItems != b.subItems) __builtin_trap();
    }
  } catch (const common::JsonError&) {
    if (streamed) __builtin_trap();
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
  // Salvage reads any bytes; each item's parent comes before it, and a cut never adds items.
  const quenby::SalvagedTree salvaged = quenby::salvageTreeFile(text);
  for (size_t i = 0; i < salvaged.items.size(); ++i)
    if (salvaged.items[i].parent >= static_cast<int>(i) || salvaged.items[i].parent < -1) __builtin_trap();
  if (quenby::salvageTreeFile(text.substr(0, text.size() / 2)).items.size() > salvaged.items.size()) __builtin_trap();
  size_t dot = text.find('|');
  try {
    quenby::VersionAtLeast(text.substr(0, dot), dot == std::string_view::npos ? "" : text.substr(dot + 1));
  } catch (const quenby::VersionFormatError&) {
  }
  return 0;
}
