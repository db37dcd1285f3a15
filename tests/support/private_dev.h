// A /dev of the test's own: the test process moves into a mount namespace whose /dev holds only the usual nodes and the pseudo-terminals.
//
// Principles of operation: the end-to-end tests link simulated boards as
// /dev/ttyACM<n> and let velmo-cli look for boards there. In the machine's
// own /dev they would meet its real boards (and another run's links), and
// leave theirs behind for everyone. enterPrivateDev() unshares the mount
// namespace of the calling process (with a user namespace of the same user
// when it is not root), mounts a fresh tmpfs over /dev and binds into it
// null, zero, full, random, urandom, tty and shm/ of the real one, a devpts
// of its own for the pseudo-terminals, and the ptmx, fd/ and std* links.
// From then on this process and every program it starts see that /dev; the
// machine's /dev is never written. It is called
// while the process has one thread only, before the test starts any; once is
// enough, later calls return at once.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace velmo::test {

// "" once this process has a /dev of its own, else why not.
inline std::string enterPrivateDev() {
  static std::string result = [] () -> std::string {
    auto failed = [](const std::string& step) { return step + ": " + std::strerror(errno); };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    std::string why;
    if (uid == 0) {
      if (::unshare(CLONE_NEWNS) != 0) why = failed("unshare(CLONE_NEWNS)");
    } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      why = failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    } else {
      // The same user inside, so that the files it makes are its own outside too.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    if (why.empty() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      why = failed("making the mounts private");
    // What the new /dev shows of the old one, held before it is covered (and
    // opened in the new namespace: a bind takes only a mount of its own).
    static constexpr const char* kNodes[] = {"null", "zero", "full", "random", "urandom", "tty"};
    static constexpr const char* kFolders[] = {"shm"};
    std::vector<std::pair<std::string, int>> nodes, folders;
    for (const char* n : kNodes) {
      const int fd = ::open((std::string("/dev/") + n).c_str(), O_PATH | O_CLOEXEC);
      if (fd >= 0) nodes.emplace_back(n, fd);
    }
    for (const char* n : kFolders) {
      const int fd = ::open((std::string("/dev/") + n).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) folders.emplace_back(n, fd);
    }
    auto closeAll = [&] {
      for (auto& [name, fd] : nodes) ::close(fd);
      for (auto& [name, fd] : folders) ::close(fd);
    };
    if (why.empty() && ::mount("velmo-dev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755") != 0)
      why = failed("mounting a tmpfs on /dev");
    for (auto& [name, fd] : nodes) {
      if (!why.empty()) break;
      const std::string at = "/dev/" + name;
      const std::string from = "/proc/self/fd/" + std::to_string(fd);
      const int made = ::open(at.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
      if (made < 0) why = failed("creating " + at);
      else ::close(made);
      if (why.empty() && ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) why = failed("binding " + at);
    }
    for (auto& [name, fd] : folders) {
      if (!why.empty()) break;
      const std::string at = "/dev/" + name;
      const std::string from = "/proc/self/fd/" + std::to_string(fd);
      if (::mkdir(at.c_str(), 0755) != 0) why = failed("creating " + at);
      if (why.empty() && ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        why = failed("binding " + at);
    }
    // Pseudo-terminals of its own: a ptmx beside pts/ finds its devpts there.
    if (why.empty() && ::mkdir("/dev/pts", 0755) != 0) why = failed("creating /dev/pts");
    if (why.empty() &&
        ::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
      why = failed("mounting a devpts on /dev/pts");
    if (why.empty()) {
      static constexpr const char* kLinks[][2] = {
          {"pts/ptmx", "/dev/ptmx"},
          {"/proc/self/fd", "/dev/fd"}, {"/proc/self/fd/0", "/dev/stdin"},
          {"/proc/self/fd/1", "/dev/stdout"}, {"/proc/self/fd/2", "/dev/stderr"}};
      for (const auto& link : kLinks)
        if (::symlink(link[0], link[1]) != 0) why = failed(std::string("linking ") + link[1]);
    }
    closeAll();
    return why;
  }();
  return result;
}

}  // namespace velmo::test
