#pragma once
// The method table of the ZIP unit (one per process) and the two built-in methods.
#include <cstdint>
#include <memory>

#include "core/zip_file.h"

namespace quenby {

struct ZipHandler {
  TStreamConstructor compressor;
  TStreamConstructor decompressor;
};

// The registered pair; raises "Support for compression method not registered: <name>".
ZipHandler ZipLookupHandler(TZipCompression method);
void ZipRegisterHandler(TZipCompression method, TStreamConstructor compressor, TStreamConstructor decompressor);

// Stored: reads, writes and seeks pass straight through; reads stop after readLimit bytes.
std::unique_ptr<ZipStream> MakeStoredStream(ZipStream& archive, std::uint64_t readLimit);
// Raw deflate (window bits -15) at zlib's default level into the archive.
std::unique_ptr<ZipStream> MakeDeflateWriter(ZipStream& archive);
// Raw inflate of at most compressedSize bytes of the archive.
std::unique_ptr<ZipStream> MakeInflateReader(ZipStream& archive, std::uint64_t compressedSize);

}  // namespace quenby
