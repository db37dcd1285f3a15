// The page's own platform answers, run in node: its error texts are the C library's words, and an opened path
// stays as given.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/start_arguments.h"
#include "link/port_discovery.h"

namespace velmo {
namespace {

TEST(WebPlatform, ErrorTextsAreTheCLibrarysOwn) {
  // What the page's files and file calls can give: each in the words the C library has for it.
  for (const int e : {ENOENT, EEXIST, EISDIR, ENOTDIR, ENOTEMPTY, ENAMETOOLONG, ENOSPC, EFBIG, ENOMEM, EINVAL, ENOSYS,
                      EACCES, EPERM, EROFS, EBADF, EMFILE, EIO}) {
    EXPECT_EQ(systemErrorText(e), std::strerror(e)) << e;
    EXPECT_EQ(systemErrorText(e, Language::German), std::strerror(e)) << e;  // English only, as the C library's
  }
  struct {
    int number;
    std::string want;
  } const cases[] = {
      {0, ""},  // the system gave none
      {EXDEV, "error " + std::to_string(EXDEV)},
      {9999, "error 9999"},
      {-1, "error -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(systemErrorText(c.number), c.want) << c.number;
}

TEST(WebPlatform, AnOpenedPathStaysAsGiven) {
  for (const std::string path : {"blink.hex", "/fw/Pr\u00FCfung.hex", "../a b.hex"})
    EXPECT_EQ(absoluteOpenPath(path), path);
}

}  // namespace
}  // namespace velmo

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  emscripten_force_exit(failed);
  return failed;
}
