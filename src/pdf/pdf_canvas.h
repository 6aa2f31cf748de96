#pragma once
// The page's drawing surface. Callers may draw on it while the page is current; when the
// page's canvas is closed the recording is handed to the metafile translator, which turns
// it into content operators of the same page.
//
// Until the recorder and translator are built, the canvas records nothing and the
// translator reports empty bounds, so closing a canvas adds nothing to the page.
#include <memory>
#include <string>

namespace folioset {

class TPDFPage;
struct TPDFReferenceDC;

// A recorded drawing: its size in device pixels and its records.
class TPDFMetafile {
 public:
  TPDFMetafile(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetSize(int width, int height) { width_ = width; height_ = height; }
  bool Enhanced = true;
  std::string Records;  // the recorder appends here

 private:
  int width_;
  int height_;
};

// The drawing surface over a metafile, made with the reference device.
class TPDFMetafileCanvas {
 public:
  TPDFMetafileCanvas(TPDFMetafile& metafile, const TPDFReferenceDC& dc)
      : metafile_(metafile), dc_(dc) {}
  TPDFMetafile& Metafile() { return metafile_; }
  const TPDFReferenceDC& ReferenceDC() const { return dc_; }

 private:
  TPDFMetafile& metafile_;
  const TPDFReferenceDC& dc_;
};

// Replays a recording onto a page.
class TPDFMetafileTranslator {
 public:
  virtual ~TPDFMetafileTranslator() = default;
  virtual void LoadMetafile(const TPDFMetafile& metafile) = 0;
  // Width and height of the recording in page units; below 1 when nothing was recorded.
  virtual void GetBounds(int& width, int& height) = 0;
  // Appends the translation to the page's content lines.
  virtual void Execute() = 0;
};

// The translator for a page (pdf_canvas.cpp).
std::unique_ptr<TPDFMetafileTranslator> CreateMetafileTranslator(TPDFPage& page);

}  // namespace folioset
