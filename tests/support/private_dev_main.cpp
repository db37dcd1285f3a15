// The main of the tests that run velmo-cli end to end: a /dev of their own (tests/support/private_dev.h), then the tests.
//
// velmo-cli without a port looks at every /dev/ttyACM*, and some of these
// tests link simulated boards there: in a /dev of their own they neither meet
// the machine's boards nor another run's links. As root that /dev must be
// had; another user gets one where the system grants a user namespace, and
// otherwise runs in the machine's /dev, saying so (the tests that link boards
// then skip).
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/private_dev.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no /dev of their own.
  if (!GTEST_FLAG_GET(list_tests)) {
    if (const std::string why = velmo::test::enterPrivateDev(); !why.empty()) {
      if (::geteuid() == 0) {
        std::fprintf(stderr, "no /dev of the tests' own: %s\n", why.c_str());
        return 1;
      }
      std::fprintf(stderr, "note: the tests run in the machine's /dev (%s)\n", why.c_str());
    }
  }
  return RUN_ALL_TESTS();
}
