#pragma once
// The hardware addresses behind the host's own IPv4 addresses, in the order the system lists
// them: "aa-bb-cc-dd-ee-ff;" each (lower-case hex). Empty when there is none.
#include <string>

namespace quenby {

std::string hostAdapterAddresses();

}  // namespace quenby
