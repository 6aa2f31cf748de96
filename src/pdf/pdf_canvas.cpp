/*
 * Supplies the translator for a page's recording: a TEMWParser bound to that page.
 */
#include "pdf/pdf_canvas.h"

#include "pdf/metafile_translator.h"

namespace folioset {

std::unique_ptr<TPDFMetafileTranslator> CreateMetafileTranslator(TPDFPage& page) {
  return std::make_unique<TEMWParser>(page);
}

}  // namespace folioset
