#pragma once
// A classic outline made again from the server after its file was damaged: what the damaged
// file still tells (see workspace/package/tree_salvage.h) is put back on the fresh outline
// where it is safe, that is where the node is the same (same id and title under the same
// parent) and the document it names is still in the bid folder.
#include <filesystem>
#include <string>

#include "workspace/package/tree_model.h"
#include "workspace/package/tree_salvage.h"

namespace quenby {

struct OutlineRecovery {
  size_t documents = 0;   // review parts given back their document
  size_t marked = 0;      // review items given back their page marks
  size_t deviations = 0;  // deviation items given back their table
  size_t tables = 0;      // price and printed deviation tables put back
  size_t sealed = 0;      // of those, shown sealed again
  bool quotationSaved = false;
  bool encrypted = false;  // the damaged file's state said so
  bool started = false;
  bool any() const { return documents || marked || deviations || tables || quotationSaved || encrypted; }
};

// Puts back on the fresh outline `tv` what `kept` still says. quotationKept: the package's
// ".price" file is there (the quotation was saved). Sets tv.Tag from the kept state.
OutlineRecovery recoverOutline(TreeModel& tv, const SalvagedTree& kept, const std::filesystem::path& bidFolder,
                               bool quotationKept);

// What the message says after "将从服务器重新获取应答大纲。": what came back, and what the
// supplier must do again.
std::string outlineRecoveryText(const OutlineRecovery& r);

}  // namespace quenby
