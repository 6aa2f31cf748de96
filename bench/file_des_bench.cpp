// Driver for bench/file-des.sh: runs one file DES or MD5 operation and prints its wall time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/md5.h"
#include "core/file_des.h"

// Fewer than two operands can serve no operation, so it exits with usage code 2.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s enc|dec SRC DST KEY | md5 FILE\n", argv[0]);
    return 2;
  }
  const std::string op = argv[1];
  const auto start = std::chrono::steady_clock::now();
  try {
    // md5 reads only argv[2], and any further arguments are ignored. enc and dec need exactly five
    // arguments.
    if (op == "md5") {
      std::printf("%s\n", common::Md5DigestToHex(common::Md5OfFile(argv[2])).c_str());
    } else if ((op == "enc" || op == "dec") && argc == 5) {
      const bool ok = op == "enc" ? quenby::DesEncryptFile(argv[2], argv[3], argv[4])
                                  : quenby::DesDecryptFile(argv[2], argv[3], argv[4]);
      if (!ok) {
        std::fprintf(stderr, "%s failed\n", op.c_str());
        return 1;
      }
    } else {
      std::fprintf(stderr, "bad arguments\n");
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time goes to standard error, so standard output holds only the digest.
  std::fprintf(stderr, "seconds=%.4f\n", secs);
  return 0;
}
