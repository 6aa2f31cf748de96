/*
 * Encodes a size-by-size grayscale JPEG at quality 90 through libjpeg's stdio destination, writing
 * one scanline per row, and throws only if the file cannot be opened.
 */
#pragma once
// Writes a small gray JPEG (a dark square on white) with libjpeg, standing in for the QR
// picture the server issues.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace reports_test {

inline void WriteQrJpeg(const std::filesystem::path& path, int size = 64) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot create " + path.string());
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(size);
  cinfo.image_height = static_cast<JDIMENSION>(size);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  // jpeg_set_defaults reads in_color_space and input_components, so these fields must be set
  // before it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(size));
  for (int y = 0; y < size; ++y) {
    // A pixel is dark only when both x and y lie strictly between size/8 and size/2; for size 64
    // that is 9..31, a 23-pixel square.
    for (int x = 0; x < size; ++x)
      row[static_cast<size_t>(x)] = (x > size / 8 && x < size / 2 && y > size / 8 && y < size / 2) ? 0 : 255;
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&cinfo, &pointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

}  // namespace reports_test
