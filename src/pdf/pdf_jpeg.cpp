// JPEG reading and writing through libjpeg. libjpeg's default error handler calls exit();
// ours jumps back to the calling frame, which raises TPDFException instead. Pictures go
// through a row at a time; only a progressive picture makes the decoder hold the whole
// picture's coefficients, and that is bounded below.
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include "common/jpeg_errors.h"
#include "pdf/pdf_exception.h"
#include "pdf/pdf_graphics.h"

namespace folioset {

namespace {

const char kNotValid[] = "Not valid image.";
// What the decoder may hold: a progressive picture keeps all its coefficients (two bytes a
// sample), so a small file declaring a large one could otherwise take gigabytes. The declared
// size is checked against kMaxPicturePixels before any decoding.
constexpr long kMaxDecoderMemory = 128l << 20;
constexpr size_t kFirstOutputBuffer = 1 << 16;

using ErrorManager = common::JpegErrors;

void InstallErrors(ErrorManager& err) { common::installJpegErrors(err); }

[[noreturn]] void Raise(const ErrorManager& err) {
  throw TPDFException(kNotValid, std::string("JPEG: ") + err.message);
}

}  // namespace

// ---- Reading ----

// Plain data only: the functions that set the jump point below hold nothing with a
// destructor, so jumping back over libjpeg's frames is safe.
struct TJPEGRowReader::State {
  ErrorManager err;
  jpeg_decompress_struct cinfo;
  bool created = false;
  bool cmyk = false;
  bool inverted = false;  // Adobe CMYK is stored inverted
  int width = 0;
  int components = 3;
  JSAMPROW raw = nullptr;  // the decoder's row (4 bytes a pixel for CMYK)
  uint8_t* rgb = nullptr;  // CMYK rows converted
  ~State() {
    if (created) jpeg_destroy_decompress(&cinfo);
    std::free(raw);
    std::free(rgb);
  }
};

namespace {

using ReaderState = TJPEGRowReader::State;

// Reads the header; with `start` also starts decompression. False with the message set.
bool OpenJpeg(ReaderState& s, const std::string& bytes, bool start) {
  std::memset(&s.cinfo, 0, sizeof s.cinfo);
  InstallErrors(s.err);
  s.cinfo.err = &s.err.pub;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  s.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&s.cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&s.cinfo, TRUE);
  s.width = static_cast<int>(s.cinfo.image_width);
  s.cmyk = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  s.components = s.cinfo.num_components == 1 ? 1 : 3;
  if (!start) return true;
  s.cinfo.out_color_space = s.components == 1 ? JCS_GRAYSCALE : (s.cmyk ? JCS_CMYK : JCS_RGB);
  jpeg_start_decompress(&s.cinfo);
  s.inverted = s.cinfo.saw_Adobe_marker;
  s.raw = static_cast<JSAMPROW>(
      std::malloc(size_t(s.cinfo.output_width) * size_t(s.cinfo.output_components)));
  if (s.cmyk && s.components == 3) s.rgb = static_cast<uint8_t*>(std::malloc(size_t(s.width) * 3));
  if (!s.raw || (s.cmyk && s.components == 3 && !s.rgb)) {
    std::strcpy(s.err.message, "out of memory");
    return false;
  }
  return true;
}

// Decodes the next row into s.raw; after the last row reads on to the end of the picture.
bool ReadJpegRow(ReaderState& s) {
  if (setjmp(s.err.jump)) return false;
  if (s.cinfo.output_scanline >= s.cinfo.output_height) {
    std::strcpy(s.err.message, "read past the last row");
    return false;
  }
  JSAMPROW row = s.raw;
  jpeg_read_scanlines(&s.cinfo, &row, 1);
  if (s.cinfo.output_scanline == s.cinfo.output_height) jpeg_finish_decompress(&s.cinfo);
  return true;
}

}  // namespace

TJPEGRowReader::TJPEGRowReader(const TJPEGImage& image) : state_(std::make_unique<State>()) {
  if (!OpenJpeg(*state_, image.Bytes(), true)) Raise(state_->err);
  if (state_->width != image.Width() ||
      static_cast<int>(state_->cinfo.output_height) != image.Height() ||
      state_->components != (image.Grayscale() ? 1 : 3))
    throw TPDFException(kNotValid, "JPEG: header changed");
}

TJPEGRowReader::~TJPEGRowReader() = default;

int TJPEGRowReader::Components() const { return state_->components; }

const uint8_t* TJPEGRowReader::ReadRow() {
  State& s = *state_;
  if (!ReadJpegRow(s)) Raise(s.err);
  if (!s.rgb) return s.raw;
  for (int x = 0; x < s.width; ++x) {
    int c = s.raw[4 * x], m = s.raw[4 * x + 1], y = s.raw[4 * x + 2], k = s.raw[4 * x + 3];
    if (!s.inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    s.rgb[3 * x] = uint8_t(c * k / 255);
    s.rgb[3 * x + 1] = uint8_t(m * k / 255);
    s.rgb[3 * x + 2] = uint8_t(y * k / 255);
  }
  return s.rgb;
}

TJPEGImage TJPEGImage::LoadFromBytes(std::string bytes) {
  TJPEGImage image;
  {
    ReaderState s;
    if (!OpenJpeg(s, bytes, false)) Raise(s.err);
    image.width_ = s.width;
    image.height_ = static_cast<int>(s.cinfo.image_height);
    image.components_ = s.components;
  }
  if (image.width_ <= 0 || image.height_ <= 0 || image.width_ > kMaxPictureSide ||
      image.height_ > kMaxPictureSide || int64_t(image.width_) * image.height_ > kMaxPicturePixels)
    throw TPDFException(kNotValid, "JPEG: size out of range");
  image.bytes_ = std::move(bytes);
  return image;
}

// ---- Writing ----

// The coded data goes to a buffer of our own (libjpeg's memory destination leaves a freed
// pointer behind when an error strikes after it has grown its buffer).
struct TJPEGRowWriter::State {
  ErrorManager err;
  jpeg_compress_struct cinfo;
  jpeg_destination_mgr dest;
  bool created = false;
  bool finished = false;
  unsigned char* buffer = nullptr;
  size_t capacity = 0;
  size_t size = 0;
  ~State() {
    if (created) jpeg_destroy_compress(&cinfo);
    std::free(buffer);
  }
};

namespace {

using WriterState = TJPEGRowWriter::State;

WriterState& WriterOf(j_compress_ptr cinfo) {
  return *static_cast<WriterState*>(cinfo->client_data);
}

void InitDestination(j_compress_ptr cinfo) {
  WriterState& s = WriterOf(cinfo);
  if (!s.buffer) {
    s.buffer = static_cast<unsigned char*>(std::malloc(kFirstOutputBuffer));
    if (!s.buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    s.capacity = kFirstOutputBuffer;
  }
  s.dest.next_output_byte = s.buffer;
  s.dest.free_in_buffer = s.capacity;
}

// The buffer is full: double it and carry on after what is there.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  WriterState& s = WriterOf(cinfo);
  auto* grown = static_cast<unsigned char*>(std::realloc(s.buffer, s.capacity * 2));
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  s.buffer = grown;
  s.dest.next_output_byte = s.buffer + s.capacity;
  s.dest.free_in_buffer = s.capacity;
  s.capacity *= 2;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  WriterState& s = WriterOf(cinfo);
  s.size = s.capacity - s.dest.free_in_buffer;
}

bool OpenWriter(WriterState& s, int width, int height, int components, int quality) {
  std::memset(&s.cinfo, 0, sizeof s.cinfo);
  InstallErrors(s.err);
  s.cinfo.err = &s.err.pub;
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  s.cinfo.client_data = &s;
  s.dest.init_destination = InitDestination;
  s.dest.empty_output_buffer = EmptyOutputBuffer;
  s.dest.term_destination = TermDestination;
  s.cinfo.dest = &s.dest;
  s.cinfo.image_width = static_cast<JDIMENSION>(width);
  s.cinfo.image_height = static_cast<JDIMENSION>(height);
  s.cinfo.input_components = components;
  s.cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s.cinfo);  // baseline, not progressive
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  jpeg_start_compress(&s.cinfo, TRUE);
  return true;
}

bool WriteJpegRow(WriterState& s, const uint8_t* row) {
  if (setjmp(s.err.jump)) return false;
  JSAMPROW r = const_cast<JSAMPROW>(row);
  jpeg_write_scanlines(&s.cinfo, &r, 1);
  return true;
}

bool FinishWriter(WriterState& s) {
  if (setjmp(s.err.jump)) return false;
  jpeg_finish_compress(&s.cinfo);
  return true;
}

}  // namespace

TJPEGRowWriter::TJPEGRowWriter(int width, int height, int components, int quality)
    : state_(std::make_unique<State>()) {
  if (width <= 0 || height <= 0) throw TPDFException(kNotValid, "JPEG: empty picture");
  if (components != 1 && components != 3)
    throw TPDFException(kNotValid, "JPEG: " + std::to_string(components) + " components");
  if (!OpenWriter(*state_, width, height, components, std::clamp(quality, 1, 100)))
    Raise(state_->err);
}

TJPEGRowWriter::~TJPEGRowWriter() = default;

void TJPEGRowWriter::WriteRow(const uint8_t* row) {
  State& s = *state_;
  if (s.finished || s.cinfo.next_scanline >= s.cinfo.image_height)
    throw TPDFException(kNotValid, "JPEG: row past the last");
  if (!WriteJpegRow(s, row)) Raise(s.err);
}

std::string TJPEGRowWriter::Finish() {
  State& s = *state_;
  if (s.finished || s.cinfo.next_scanline != s.cinfo.image_height)
    throw TPDFException(kNotValid, "JPEG: picture not complete");
  s.finished = true;
  if (!FinishWriter(s)) Raise(s.err);
  return std::string(reinterpret_cast<const char*>(s.buffer), s.size);
}

std::string EncodeJPEG(const uint8_t* pixels, int width, int height, int components, int quality) {
  TJPEGRowWriter writer(width, height, components, quality);
  const size_t stride = size_t(width) * size_t(components);
  for (int y = 0; y < height; ++y) writer.WriteRow(pixels + stride * size_t(y));
  return writer.Finish();
}

}  // namespace folioset
