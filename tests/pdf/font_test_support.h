#pragma once
// Shared by the font tests: synthetic fonts made by fontTools at test time and fontTools
// checks of the programs we write (tests/pdf/font_fixtures.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/testutil.h"

namespace fonttest {

inline const std::string kPython = "/usr/bin/python3";
inline std::string fixtureScript() { return std::string(QUENBY_SOURCE_DIR) + "/tests/pdf/font_fixtures.py"; }

inline testutil::CommandResult fixture(const std::string& args) {
  return testutil::run(kPython + " " + testutil::shellQuote(fixtureScript()) + " " + args + " 2>&1");
}

// Makes a synthetic font of the given kind in the folder and returns its path.
inline std::filesystem::path makeFont(const testutil::TempDir& dir, const std::string& kind) {
  const auto path = dir / (kind + ".ttf");
  const auto r = fixture("make " + kind + " " + testutil::shellQuote(path.string()));
  if (r.exitCode != 0) ADD_FAILURE() << "font fixture " << kind << ": " << r.output;
  return path;
}

inline const std::string kSungti = "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf";
inline const std::string kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

}  // namespace fonttest
