// The QR picture the server sends for the price table: any bytes are a picture or not, and
// the check never takes more than its bounded memory.
//
// libjpeg is the system's and not instrumented, so the fuzzer would see nothing of the
// decoding beyond our own few branches. The harness reads the header once more and branches
// on what chooses the decoder's paths (coding, colour, sampling, restarts, size) and on the
// answer, so an input that reaches a new kind of decoding counts as new coverage and is kept.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/jpeg_errors.h"
#include "workspace/price/price_qr.h"

namespace {

volatile int g_seen;

// Each call site is its own edge when `taken`.
#define SEEN(taken)               \
  do {                            \
    if (taken) g_seen = __LINE__; \
  } while (0)

void NoteSize(JDIMENSION side) {
  SEEN(side == 0);
  SEEN(side > 0 && side <= 8);
  SEEN(side > 8 && side <= 64);
  SEEN(side > 64 && side <= 512);
  SEEN(side > 512 && side <= 4096);
  SEEN(side > 4096);
}

// Plain C state only between setjmp and longjmp.
void NoteHeader(const unsigned char* data, unsigned long size, jpeg_decompress_struct* cinfo, common::JpegErrors* err,
                bool decodable) {
  if (setjmp(err->jump)) return;
  jpeg_mem_src(cinfo, data, size);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return;
  NoteSize(cinfo->image_width);
  NoteSize(cinfo->image_height);
  SEEN(cinfo->progressive_mode && decodable);
  SEEN(cinfo->progressive_mode && !decodable);
  SEEN(cinfo->arith_code && decodable);
  SEEN(cinfo->arith_code && !decodable);
  SEEN(cinfo->restart_interval > 0 && decodable);
  SEEN(cinfo->restart_interval > 0 && !decodable);
  SEEN(cinfo->data_precision != 8);
  SEEN(cinfo->saw_JFIF_marker);
  SEEN(cinfo->saw_Adobe_marker);
  SEEN(cinfo->num_components == 1 && decodable);
  SEEN(cinfo->num_components == 2);
  SEEN(cinfo->num_components == 3 && decodable);
  SEEN(cinfo->num_components == 4 && decodable);
  SEEN(cinfo->num_components > 4);
  SEEN(cinfo->jpeg_color_space == JCS_GRAYSCALE);
  SEEN(cinfo->jpeg_color_space == JCS_YCbCr);
  SEEN(cinfo->jpeg_color_space == JCS_RGB);
  SEEN(cinfo->jpeg_color_space == JCS_CMYK);
  SEEN(cinfo->jpeg_color_space == JCS_YCCK);
  SEEN(cinfo->jpeg_color_space == JCS_UNKNOWN);
  for (int c = 0; c < cinfo->num_components && c < 4; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    SEEN(comp.h_samp_factor == 2);
    SEEN(comp.h_samp_factor > 2);
    SEEN(comp.v_samp_factor == 2);
    SEEN(comp.v_samp_factor > 2);
    SEEN(comp.h_samp_factor != comp.v_samp_factor);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool decodable = quenby::IsDecodableJpeg(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size < 4) return 0;
  jpeg_decompress_struct cinfo;
  common::JpegErrors err;
  cinfo.err = common::installJpegErrors(err);
  jpeg_create_decompress(&cinfo);
  NoteHeader(data, static_cast<unsigned long>(size), &cinfo, &err, decodable);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}
