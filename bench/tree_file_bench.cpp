// Tree file helper for bench/tree-file.sh: writes a large outline, or times saving and loading
// it (the outline is saved after every change of the workspace).
//   tree_file_bench make FILE PARTS ITEMS     writes the outline, prints its node count
//   tree_file_bench time FILE RUNS            median ms of one save + one load of FILE's tree
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "workspace/package/tree_file.h"

using namespace quenby;

namespace {

std::string title(int i) {
  std::string t = "<p>投标人须提供近三年（2021年至2023年）经审计的财务报告 & 类似项目业绩证明材料，";
  while (t.size() < 1000) t += "包括但不限于合同、验收报告及用户评价 " + std::to_string(i) + "；";
  return t + "</p>\r\n";
}

void build(TreeModel& t, int parts, int items) {
  for (int p = 0; p < parts; ++p) {
    auto r = std::make_unique<TRequest>();
    r->requestName = "第" + std::to_string(p + 1) + "部分 资格审查";
    r->requestId = std::to_string(p + 1);
    r->scoreRange = "0";
    r->requestTitle = r->requestName + "部分";
    r->bookMark = "/home/user/标书目录/项目(1)/" + std::to_string(p) + ".pdf";
    std::string text = r->requestName;
    TreeNode* part = t.add(nullptr, text, std::move(r));
    part->setState(3);
    for (int i = 0; i < items; ++i) {
      auto c = std::make_unique<TRequest>();
      c->requestName = "评审项 " + std::to_string(i);
      c->requestId = "REQ-" + std::to_string(p * 1000 + i);
      c->scoreRange = "0-5";
      c->requestTitle = title(i);
      c->bookMark = "1-3*5-9*";
      c->needAttach = i % 2;
      std::string itemText = c->requestName;
      t.add(part, itemText, std::move(c))->setState(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "make") {
    TreeModel t;
    build(t, std::atoi(argv[3]), std::atoi(argv[4]));
    saveTreeFile(argv[2], t, TreeFileKind::Outline, {"/opt/quenby/Quenby", 1, "BID-1", 1});
    std::printf("%zu\n", t.size());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "time") {
    std::vector<double> ms;
    for (int i = 0; i < std::atoi(argv[3]); ++i) {
      TreeModel t;
      auto start = std::chrono::steady_clock::now();
      LoadedTreeFile f = loadTreeFile(argv[2], TreeFileKind::Outline, t);
      saveTreeFile(argv[2], t, TreeFileKind::Outline, {"/opt/quenby/Quenby", f.state, f.bidforId, f.needAttachMent});
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.2f\n", ms[ms.size() / 2]);
    return 0;
  }
  std::fprintf(stderr, "usage: tree_file_bench make FILE PARTS ITEMS | time FILE RUNS\n");
  return 2;
}
