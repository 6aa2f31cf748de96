#include <gtest/gtest.h>

#include <string>

#include "common/secret.h"

// The bytes the secret occupied are zero afterwards, for a short key held inside the string
// object as for a long one on the heap; the string is empty.
TEST(Secret, WipingZeroesTheBytesItHeld) {
  for (std::string secret : {std::string("Ab3$xY9z"), std::string(200, 'k')}) {
    const size_t size = secret.size();
    const char* bytes = secret.data();
    { quenby::WipeOnExit wipe(secret); }
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), bytes);  // cleared in place, not reallocated
    EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
  }
}
