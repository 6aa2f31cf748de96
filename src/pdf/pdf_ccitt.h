#pragma once
// CCITT fax coding of 1-bit bitmaps for /CCITTFaxDecode images.
#include "pdf/pdf_graphics.h"
#include "pdf/pdf_stream.h"

namespace folioset {

// Modes: 0 Group 3 one-dimensional, 1 Group 3 two-dimensional, 2 Group 4.
// Raises std::runtime_error "Not set output stream." without a stream and "Not b/w image."
// for a bitmap that is not 1 bit per pixel. Rows are inverted before coding (a palette
// index 1 pixel is white to the coder).
void CompressCCITT(const TBitmap& bitmap, TStream* stream, int mode);

}  // namespace folioset
