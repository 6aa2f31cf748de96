// Driver for bench/zip.sh: packs a folder or unpacks an archive with the ZIP unit.
//   zip_bench zip ARCHIVE FOLDER [THREADS]
//   zip_bench unzip ARCHIVE FOLDER
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/zip_file.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s zip|unzip ARCHIVE FOLDER [THREADS]\n", argv[0]);
    return 2;
  }
  try {
    std::string verb = argv[1];
    if (argc > 4) quenby::TZipFile::SetWorkerThreads(static_cast<unsigned>(std::atoi(argv[4])));
    if (verb == "zip")
      quenby::TZipFile::ZipDirectoryContents(argv[2], argv[3], quenby::zcDeflate);
    else if (verb == "unzip")
      quenby::TZipFile::ExtractZipFile(argv[2], argv[3]);
    else
      return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zip_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
