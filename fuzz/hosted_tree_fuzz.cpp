// The hosted workflow's response tree reply: any JSON gives two trees (perhaps small) and an
// outcome, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"
#include "workspace/hosted/hosted_response_tree.h"
#include "workspace/package/tree_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    common::Json reply = common::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    quenby::TreeModel upload, review;
    (void)quenby::buildResponseTrees(reply, upload, review);
    (void)quenby::replyFailureMessage(reply);
  } catch (const common::JsonError&) {
  }
  return 0;
}
