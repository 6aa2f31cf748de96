#pragma once
// The writer of changed documents in tests: the rewrite of a damaged document allowed or
// refused (the questions kept), a disk that fills up after a number of bytes, and a disk that
// alters what it is given (each write's bytes, as one piece).
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/softca/pdf_sealer.h"

namespace softca_fakes {

struct DocumentWriter : quenby::softca::IDocumentWriter {
  bool allowRewrite = false;
  std::vector<std::pair<std::filesystem::path, bool>> asked;  // document, carries a signature
  // The disk takes this many more bytes, then every write fails with `failure`.
  std::optional<size_t> room;
  int failure = ENOSPC;
  std::function<void(std::string& bytes)> alter;

  bool mayRewriteWhole(const std::filesystem::path& pdf, bool carriesSignature) override {
    asked.push_back({pdf, carriesSignature});
    return allowRewrite;
  }
  bool writeBytes(int fd, const void* data, size_t size) override {
    if (alter) {
      std::string bytes(static_cast<const char*>(data), size);
      alter(bytes);
      return IDocumentWriter::writeBytes(fd, bytes.data(), bytes.size());
    }
    if (!room || size <= *room) {
      if (room) *room -= size;
      return IDocumentWriter::writeBytes(fd, data, size);
    }
    IDocumentWriter::writeBytes(fd, data, *room);  // what still fits stays in the file
    room = 0;
    errno = failure;
    return false;
  }
};

}  // namespace softca_fakes
