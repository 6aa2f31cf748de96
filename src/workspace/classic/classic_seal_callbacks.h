#pragma once
// The classic outline's answer to a seal placed or removed in the "HRPT" or "FJCA_KT" frame:
// the images of the nodes that use the sealed document follow its seal state, the outline is
// saved, and a price-table PDF's recorded hash is refreshed.
#include "workspace/classic/classic_context.h"

namespace quenby {

class ClassicSealCallbacks {
 public:
  explicit ClassicSealCallbacks(ClassicContext& ctx) : ctx_(ctx) {}

  // Both return false, as the frames ignore the result; errors are logged and dropped.
  bool signature(const std::string& APdfFile, const std::string& APriceFile);
  bool delsignature(const std::string& APdfFile, const std::string& APriceFile);

 private:
  void MarkSealedNodes(const std::string& APdfFile, const std::string& APriceFile);
  void markUnsealed(OutlineFrame& f);
  void refreshPriceHash(const std::string& APdfFile, const std::string& APriceFile);

  ClassicContext& ctx_;
};

}  // namespace quenby
