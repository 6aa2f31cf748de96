#pragma once
// A classic outline and a hosted review tree as the workspace saves them, for the preview
// and attachment windows' tests: review parts with documents and marked items, nested items
// that need attachments or not, the deviation part ("98"), the price part ("99") and the
// price-table PDFs.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/open_package.h"
#include "workspace/package/open_trees.h"
#include "workspace/package/request.h"
#include "workspace/package/tree_file.h"
#include "workspace/package/tree_model.h"

namespace previewtest {

using quenby::TreeModel;
using quenby::TreeNode;
using quenby::TRequest;

inline TreeNode* addNode(TreeModel& t, TreeNode* parent, const std::string& text, const std::string& id, int state,
                         const std::string& bookMark = "", int needAttach = 0) {
  auto r = std::make_unique<TRequest>();
  r->requestName = text;
  r->requestId = id;
  r->scoreRange = "0";
  r->bookMark = bookMark;
  r->needAttach = needAttach;
  TreeNode* n = t.add(parent, text, std::move(r));
  n->setState(state);
  return n;
}

struct Docs {
  std::string first;   // the first review part's document
  std::string second;  // the second review part's document
};

// The classic outline:
//   商务部分 (3, first)         资质 (1, "3*5*", needs attachment 1)
//                                 业绩 (0, "", 0)
//                                   证明 (0, below 业绩: dropped with it)
//   技术部分 (7, second)        方案 (1, "2*2*12,0,0*", 1)
//                                   细节 (0, 1)  nested, kept
//   服务部分 (2)                  承诺 (0, 0)
//   偏离表 "98" (15)             技术偏离表 "9800" (17, tech)  技术偏离表盖章 "980000" (6)
//   报价部分 "99" (5)
//   投标报价表盖章 "100" (8, "")   分项报价表盖章 "101" (6, fx)
inline void buildClassicOutline(TreeModel& t, const Docs& docs, const std::string& tech = "",
                                const std::string& fx = "") {
  TreeNode* p1 = addNode(t, nullptr, "商务部分", "1", 3, docs.first);
  addNode(t, p1, "资质", "1001", 1, "3*5*", 1)->request()->attachType = "营业执照";
  TreeNode* perf = addNode(t, p1, "业绩", "1002", 0, "", 0);
  addNode(t, perf, "证明", "10021", 0, "", 1);
  TreeNode* p2 = addNode(t, nullptr, "技术部分", "2", 7, docs.second);
  TreeNode* plan = addNode(t, p2, "方案", "2001", 1, "2*2*12,0,0*", 1);
  addNode(t, plan, "细节", "20011", 0, "", 1);
  TreeNode* p3 = addNode(t, nullptr, "服务部分", "3", 2);
  addNode(t, p3, "承诺", "3001", 0, "", 0);
  TreeNode* dev = addNode(t, nullptr, "偏离表", "98", 15);
  addNode(t, dev, "技术偏离表", "9800", 17, tech, 1);
  addNode(t, dev, "技术偏离表盖章", "980000", 6, "", 1);
  addNode(t, nullptr, "报价部分", "99", 5, "", 1);
  addNode(t, nullptr, "投标报价表盖章", "100", 8, "");
  addNode(t, nullptr, "分项报价表盖章", "101", 6, fx);
}

// The hosted review tree:
//   商务评审 (3)   资信 (1, actionType "3", volume a, marks "4*6*")
//                  业绩 (0, actionType "3", volume b)
//                  人员 (0, actionType "3", no volume)
//   电子报价 (3)   开标一览表 (5, "1")   开标一览表预览 (12, "1", tbylb)
//                  分项报价表 (4, "1")
inline void buildReviewTree(TreeModel& t, const Docs& docs, const std::string& tbylb = "") {
  TreeNode* part = addNode(t, nullptr, "商务评审", "E1", 3);
  TreeNode* a = addNode(t, part, "资信", "E11", 1, docs.first);
  a->request()->actionType = "3";
  a->request()->bookMark_bj = "4*6*";
  addNode(t, part, "业绩", "E12", 0, docs.second)->request()->actionType = "3";
  addNode(t, part, "人员", "E13", 0, "")->request()->actionType = "3";
  TreeNode* price = addNode(t, nullptr, "电子报价", "P", 3);
  TreeNode* summary = addNode(t, price, "开标一览表", "P1", 5);
  summary->request()->actionType = "1";
  addNode(t, price, "分项报价表", "P2", 4)->request()->actionType = "1";
  addNode(t, summary, "开标一览表预览", "90123", 12, tbylb)->request()->actionType = "1";
}

inline void saveClassic(const std::filesystem::path& file, const TreeModel& t) {
  quenby::saveTreeFile(file, t, quenby::TreeFileKind::Outline, {"/opt/Quenby", 1, "B1", 1});
}
inline void saveReview(const std::filesystem::path& file, const TreeModel& t) {
  quenby::saveTreeFile(file, t, quenby::TreeFileKind::Review, {"/opt/Quenby", 0, "B1", 0});
}

// Points the package at a program folder with a data folder and a bid folder.
inline void openPackage(quenby::OpenPackage& package, const std::filesystem::path& programFolder,
                        const std::string& packageKey) {
  std::filesystem::create_directories(programFolder / "data");
  std::filesystem::create_directories(programFolder / "bids" / "项目 一(1)");
  package.setIdentity("", packageKey, programFolder / "data");
  package.setNames("项目 一(1)", programFolder / "bids" / "项目 一(1)", "");
  package.setOfferTableName("开标一览表");
}

// The workspace holding the open package's tree: writes it over the file it was asked for.
struct FakeOpenTrees : quenby::IOpenTrees {
  std::filesystem::path file;
  const TreeModel* tree = nullptr;
  std::vector<quenby::TreeFileKind> asked;
  bool writeAgain(quenby::TreeFileKind kind) override {
    asked.push_back(kind);
    if (!tree) return false;
    kind == quenby::TreeFileKind::Review ? saveReview(file, *tree) : saveClassic(file, *tree);
    return true;
  }
};

// The one entry beside the file under its damaged name.
inline std::filesystem::path keptAside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> found;
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(file.filename().string() + ".damaged-")) found.push_back(e.path());
  return found.size() == 1 ? found.front() : std::filesystem::path();
}

}  // namespace previewtest
