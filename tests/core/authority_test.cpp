#include "core/authority.h"

#include <gtest/gtest.h>

#include <string>

using quenby::Authority;

// Codes are matched byte for byte; the code stays as it came for files and messages.
TEST(Authority, ParsesEachCodeOnceAndKeepsTheText) {
  const struct {
    const char* code;
    Authority::Kind kind;
  } cases[] = {{"BJCA", Authority::Bjca},  {"HRPT", Authority::Hrpt}, {"FJCA_KT", Authority::Kt},
               {"FJCA", Authority::Fjca},  {"", Authority::None},     {"hrpt", Authority::None},
               {"HRPT ", Authority::None}, {"KT", Authority::None},   {"OTHER", Authority::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Authority ca(c.code);
    EXPECT_EQ(ca.kind(), c.kind);
    EXPECT_EQ(ca.code(), c.code);
    EXPECT_EQ(ca.known(), c.kind != Authority::None);
    Authority assigned;
    assigned = std::string(c.code);
    EXPECT_EQ(assigned.kind(), c.kind);
  }
}

// Every kind has its own row, and a kind stands for the code its row names.
TEST(Authority, EveryKindHasItsRow) {
  for (Authority::Kind k : quenby::kAuthorities) {
    const quenby::AuthorityTraits& t = quenby::traitsOf(k);
    EXPECT_EQ(t.kind, k);
    EXPECT_EQ(Authority(k).code(), t.code);
    EXPECT_EQ(Authority(std::string(t.code)).kind(), k);
    EXPECT_NE(std::string(t.loginLoadFailure), "");
    EXPECT_NE(std::string(t.outlineLoadFailure), "");
  }
  EXPECT_EQ(std::string(Authority("X").traits().outlineLoadFailure), "");
  EXPECT_FALSE(Authority("X").traits().sealReports);
}
