/*
 * Saves the outline from the shared window state, and forms watermark texts by appending a blank
 * and the file-list time.
 */
#include "workspace/classic/classic_context.h"

#include "workspace/classic/classic_file_list.h"
#include "workspace/package/outline_tree.h"

namespace quenby {

void ClassicContext::save() const { SaveOutlineTree(w); }

std::string watermarkText(const std::string& text, const common::LocalTime& now) {
  return text + " " + formatFileListTime(now);
}

}  // namespace quenby
