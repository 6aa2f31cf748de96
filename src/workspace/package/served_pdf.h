#pragma once
// The PDF the local page server hands to the viewer page ("/web/..." with no file of its own)
// while the bid preview shows it. The page server owns it; the preview names the file on the
// main thread, the shell clears it before a preview opens, and each worker reads it once per
// request.
#include <mutex>
#include <string>

namespace quenby {

class ServedPdf {
 public:
  void set(std::string path) {
    std::lock_guard lock(mutex_);
    path_ = std::move(path);
  }
  void clear() { set({}); }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return path_;
  }

 private:
  mutable std::mutex mutex_;
  std::string path_;
};

}  // namespace quenby
