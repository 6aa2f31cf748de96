/*
 * Each authority kind has one traits row here, and codes and kinds are mapped by scanning those
 * rows. A code becomes a kind by exact comparison with each known authority's code. A kind becomes
 * its row by lookup, falling back to the None row. The constructors set code and kind together, so
 * an Authority built from a kind carries that row's code.
 */
#include "core/authority.h"

namespace quenby {

namespace {

constexpr const char* kKtLoadFailure = "凯特CA电子签章软件加载失败，请重试重装凯特CA电子签章后重试！";
constexpr const char* kBjcaLoadFailure = "北京CA电子签章软件加载失败，请重试重装北京CA电子签章后重试！";
constexpr const char* kFjcaLoadFailure = "福建CA电子签章软件加载失败，请重试重装福建CA电子签章后重试！";

// kind, code, login failure, outline failure, logs, readsKey, keyNumberAtOnce, sealReports,
// reversed, pages, watermarksShown, firstMark
constexpr AuthorityTraits kTraits[] = {
    {Authority::None, "", "", "", false, false, false, false, false, false, false, false},
    {Authority::Bjca, "BJCA", kBjcaLoadFailure, kBjcaLoadFailure, false, false, true, false, false, false, false,
     false},
    {Authority::Hrpt, "HRPT", "HRPT电子签章软件加载失败，请重试重装HRPT电子签章后重试！",
     "签章控件加载失败，请下载并安装最新版本后重试。详请登录系统，查看“应标-客户端下载”界面。", true, true, false, true,
     false, true, true, true},
    {Authority::Kt, "FJCA_KT", kKtLoadFailure, kKtLoadFailure, false, true, false, true, true, false, false, true},
    {Authority::Fjca, "FJCA", kFjcaLoadFailure, kFjcaLoadFailure, false, false, false, false, false, false, false,
     false},
};

// Matching is exact and case-sensitive: "FJCA_KT" gives Kt on the third try, while "fjca_kt" or an
// empty code gives None.
Authority::Kind parse(std::string_view code) {
  for (Authority::Kind k : kAuthorities)
    if (code == traitsOf(k).code) return k;
  return Authority::None;
}

}  // namespace

const AuthorityTraits& traitsOf(Authority::Kind kind) {
  for (const AuthorityTraits& t : kTraits)
    if (t.kind == kind) return t;
  // An out-of-range kind value gets the None row and its empty texts.
  return kTraits[0];
}

// Parsing reads code_, not the moved-from parameter; code_ is declared before kind_, so it is
// already set here.
Authority::Authority(std::string code) : code_(std::move(code)), kind_(parse(code_)) {}

Authority::Authority(Kind kind) : code_(traitsOf(kind).code), kind_(kind) {}

const AuthorityTraits& Authority::traits() const { return traitsOf(kind_); }

}  // namespace quenby
