// "模板下载": the template's bytes saved where the user chooses, and every way it can fail.
#include <gtest/gtest.h>

#include "support/hosted_fakes.h"
#include "workspace/hosted/deviation_template.h"

using namespace hostedtest;
namespace fs = std::filesystem;

namespace {

// Stands in for the dialog: it records every message shown and every file name offered to the save
// dialog, and answers each offer with answer, where an empty answer acts as the user cancelling.
struct FakeTemplateView : ITemplateView {
  std::vector<std::string> messages;
  std::vector<std::string> offered;
  std::optional<fs::path> answer;
  void showMessage(const std::string& t) override { messages.push_back(t); }
  std::optional<fs::path> chooseSaveFile(const std::string& name) override {
    offered.push_back(name);
    return answer;
  }
};

// Wraps a JSON text with encodeReply, the same form each fake query below returns it in.
std::string reply(const std::string& json) { return encodeReply(json); }

}  // namespace

TEST(DeviationTemplate, SavesTheTemplatesBytesWhereTheUserChooses) {
  HostedPackage pkg;
  // Built with an explicit length of 9 so the zero byte inside stays part of the string; the saved
  // file must match it byte for byte after the Base64 round trip.
  std::string bytes("\xD0\xCF\x11\xE0\x00\r\n\x1A\xFF", 9);
  std::vector<std::string> asked;
  QueryTechDeviation query = [&](const std::string& p, const std::string& s) {
    asked = {p, s};
    return reply(R"({"code":"200","data":{"fileName":"技术偏离表模板.doc","contents":")" + common::base64Encode(bytes) +
                 R"(","filePath":"/x"}})");
  };
  FakeTemplateView view;
  // A file of that name already exists, so the check on its bytes below shows it is replaced, not
  // kept or appended to.
  view.answer = pkg.dir / "保存" / "模板.doc";
  fs::create_directories(pkg.dir / "保存");
  testutil::writeFile(*view.answer, "an older file of that name");
  btnDownTempleteClick(view, pkg.opened(), pkg.session.supplierId, query);
  // The query gets the opened package's id and the session's supplier id, in that order.
  EXPECT_EQ(asked, (std::vector<std::string>{"PKG-HOSTED-01", "SUP0001"}));
  EXPECT_EQ(view.offered, std::vector<std::string>{"技术偏离表模板.doc"});
  EXPECT_EQ(testutil::readFile(*view.answer), bytes);
  EXPECT_EQ(view.messages, std::vector<std::string>{"偏离表模板已经下载到\r\n【" + view.answer->string() + "】"});
}

// Each case gets a fresh view, and choose decides whether the save dialog returns a path or is
// cancelled; the last check after the loop names a folder that does not exist.
TEST(DeviationTemplate, FailuresAndCancel) {
  HostedPackage pkg;
  struct Case {
    const char* name;
    std::string reply;
    bool choose;
    std::vector<std::string> messages;
    std::vector<std::string> offered;
  } cases[] = {
      {"empty body", "", true, {}, {}},
      {"refused", reply(R"({"code":"500","msg":"模板不存在"})"), true, {"下载偏离表模板失败！\r\n模板不存在"}, {}},
      // A gateway's page instead of the server's JSON: said in the user's words, not the parser's.
      {"not JSON",
       reply("<html>502 Bad Gateway</html>"),
       true,
       {"下载偏离表模板失败！\r\n服务器返回的模板数据无法识别"},
       {}},
      {"cancelled", reply(R"({"code":"200","data":{"fileName":"a.doc","contents":"QUJD"}})"), false, {}, {"a.doc"}},
      {"not Base64",
       reply(R"({"code":"200","data":{"fileName":"a.doc","contents":"@@@"}})"),
       true,
       {"下载偏离表模板失败！\r\n模板内容不是有效的Base64文本"},
       {"a.doc"}},
      // The server's name only suggests a name: never a folder.
      {"path in name",
       reply(R"({"code":"200","data":{"fileName":"..\\..\\evil/x.doc","contents":"QUJD"}})"),
       false,
       {},
       {"x.doc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTemplateView view;
    // Without choose the answer stays empty, which counts as a cancel: a name may have been
    // offered, but no message follows.
    if (c.choose) view.answer = pkg.dir / "t.doc";
    btnDownTempleteClick(view, pkg.opened(), pkg.session.supplierId,
                         [&](const std::string&, const std::string&) { return c.reply; });
    EXPECT_EQ(view.messages, c.messages);
    EXPECT_EQ(view.offered, c.offered);
    // No case leaves a file behind, whether the reply was refused, unreadable or cancelled.
    EXPECT_FALSE(fs::exists(pkg.dir / "t.doc"));
  }
  // A folder that cannot be written: the message names the file, not the system's English
  // reason ("cannot create ...: No such file or directory"); nothing is left.
  FakeTemplateView view;
  view.answer = pkg.dir / "missing" / "t.doc";
  btnDownTempleteClick(view, pkg.opened(), pkg.session.supplierId, [](const std::string&, const std::string&) {
    return encodeReply(R"({"code":"200","data":{"fileName":"a.doc","contents":"QUJD"}})");
  });
  EXPECT_EQ(view.messages, std::vector<std::string>{"下载偏离表模板失败！\r\n无法保存文件：" + view.answer->string()});
  // The failed save must not create the missing folder either.
  EXPECT_FALSE(fs::exists(pkg.dir / "missing"));
}
