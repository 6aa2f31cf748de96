#include "pdf/pdf_canvas.h"

namespace folioset {

namespace {

// Stands in until the metafile translator is built: nothing was recorded, so the bounds are
// empty and the page adds nothing.
class TEmptyTranslator final : public TPDFMetafileTranslator {
 public:
  void LoadMetafile(const TPDFMetafile&) override {}
  void GetBounds(int& width, int& height) override {
    width = 0;
    height = 0;
  }
  void Execute() override {}
};

}  // namespace

std::unique_ptr<TPDFMetafileTranslator> CreateMetafileTranslator(TPDFPage&) {
  return std::make_unique<TEmptyTranslator>();
}

}  // namespace folioset
