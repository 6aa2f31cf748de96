#pragma once
// One entry of a page-mark list (the classic workspace's and the bid preview's): its caption
// and the position it moves the viewer to.
#include <string>

namespace quenby {

struct PageMarkEntry {
  std::string caption;
  std::string position;
  bool operator==(const PageMarkEntry&) const = default;
};

}  // namespace quenby
