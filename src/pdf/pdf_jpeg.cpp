// JPEG reading and writing through libjpeg. libjpeg's default error handler calls exit();
// ours jumps back to the calling frame, which raises TPDFException instead.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "pdf/pdf_exception.h"
#include "pdf/pdf_graphics.h"

namespace folioset {

namespace {

const char kNotValid[] = "Not valid image.";
constexpr int64_t kMaxSide = 32768;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  JSAMPROW row;  // the decoder's row buffer, kept here so it survives the jump
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings go nowhere, except a picture that ends early, which is an error: a truncated
// picture would otherwise be padded with gray and pass as good.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) ErrorExit(cinfo);
}

void OutputMessage(j_common_ptr) {}

void InstallErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.message[0] = '\0';
  err.row = nullptr;
}

// The decoding itself; returns false with the message set on a libjpeg error. Only plain
// data lives in this frame, so the jump back is safe.
bool DecodeRaw(const std::string& bytes, bool headerOnly, int& width, int& height,
               int& components, uint8_t* out, ErrorManager& err) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InstallErrors(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    std::free(err.row);
    err.row = nullptr;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  components = cinfo.num_components == 1 ? 1 : 3;
  if (headerOnly || !out) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : (cmyk ? JCS_CMYK : JCS_RGB);
  jpeg_start_decompress(&cinfo);
  const size_t inStride = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  err.row = static_cast<JSAMPROW>(std::malloc(inStride));
  if (!err.row) {
    std::strcpy(err.message, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  const size_t outStride = size_t(width) * size_t(components);
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* d = out + outStride * cinfo.output_scanline;
    JSAMPROW row = err.row;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk || components == 1) {
      std::memcpy(d, row, outStride);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      int c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      d[3 * x] = uint8_t(c * k / 255);
      d[3 * x + 1] = uint8_t(m * k / 255);
      d[3 * x + 2] = uint8_t(y * k / 255);
    }
  }
  jpeg_finish_decompress(&cinfo);
  std::free(err.row);
  err.row = nullptr;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool EncodeRaw(const uint8_t* pixels, int width, int height, int components, int quality,
               unsigned char** buffer, unsigned long* size, ErrorManager& err) {
  jpeg_compress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  InstallErrors(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(width) * size_t(components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

TJPEGImage TJPEGImage::LoadFromBytes(std::string bytes) {
  TJPEGImage image;
  ErrorManager err;
  if (!DecodeRaw(bytes, true, image.width_, image.height_, image.components_, nullptr, err))
    throw TPDFException(kNotValid, std::string("JPEG: ") + err.message);
  if (image.width_ <= 0 || image.height_ <= 0 || image.width_ > kMaxSide ||
      image.height_ > kMaxSide || int64_t(image.width_) * image.height_ > kMaxPixels)
    throw TPDFException(kNotValid, "JPEG: size out of range");
  image.bytes_ = std::move(bytes);
  return image;
}

std::vector<uint8_t> TJPEGImage::Decode() const {
  std::vector<uint8_t> pixels(size_t(width_) * size_t(height_) * size_t(components_));
  ErrorManager err;
  int w = 0, h = 0, c = 0;
  if (!DecodeRaw(bytes_, false, w, h, c, pixels.data(), err))
    throw TPDFException(kNotValid, std::string("JPEG: ") + err.message);
  if (w != width_ || h != height_ || c != components_)
    throw TPDFException(kNotValid, "JPEG: header changed");
  return pixels;
}

std::string EncodeJPEG(const uint8_t* pixels, int width, int height, int components,
                       int quality) {
  if (width <= 0 || height <= 0) throw TPDFException(kNotValid, "JPEG: empty picture");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ErrorManager err;
  bool ok = EncodeRaw(pixels, width, height, components, std::clamp(quality, 1, 100), &buffer,
                      &size, err);
  std::string out;
  if (ok) out.assign(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  if (!ok) throw TPDFException(kNotValid, std::string("JPEG: ") + err.message);
  return out;
}

}  // namespace folioset
