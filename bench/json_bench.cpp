// Helper of bench/json.sh: parses a JSON file with the program's parser and writes it back
// with the program's writer, several times; prints the median times and the peak memory.
//   json_bench <file> <output> <runs>
//   -> "parse_ms=<median> write_ms=<median> peak_kib=<max resident>"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/json.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: json_bench <file> <output> <runs>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return 1;
  const int runs = std::max(1, std::atoi(argv[3]));
  std::vector<double> parse, write;
  std::string out;
  try {
    for (int r = 0; r < runs; ++r) {
      auto t0 = std::chrono::steady_clock::now();
      common::Json doc = common::Json::parse(text);
      auto t1 = std::chrono::steady_clock::now();
      out = doc.dump();
      auto t2 = std::chrono::steady_clock::now();
      parse.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      write.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "json_bench: %s\n", e.what());
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary) << out;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("parse_ms=%.0f write_ms=%.0f peak_kib=%ld\n", median(parse), median(write), usage.ru_maxrss);
  return 0;
}
