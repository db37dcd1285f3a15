// What the output file does alike on every system: the buffer, the temporary name, handing the file on.
#include "base/output_file.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace velmo {

namespace {

// Each step can be undone modulo 2^64 (the multipliers are odd), so different inputs give
// different results, while neighbouring serial numbers end up far apart.
std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(::getpid());
#endif
}

}  // namespace

// Process, clock and an atomic serial number are mixed, then six base-36 digits are taken, lowest
// first. Names can still repeat, so createTemporary opens with O_EXCL and draws again on EEXIST.
std::string OutputFile::temporarySuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static constexpr std::uint64_t kCount = sizeof kChars - 1;
  static std::atomic<std::uint64_t> serial{0};
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t x = mixed(processId() << 32 ^ now ^ mixed(serial++));
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i, x /= kCount) suffix += kChars[x % kCount];
  return suffix;
}

bool OutputFile::fail(FileFailure::Kind kind, int systemError) {
  // Records path_, the caller's spelling, not the link's target.
  failure_ = FileFailure{kind, systemError, path_};
  return false;
}

bool OutputFile::write(const void* data, std::size_t n) {
  if (!isOpen() || broken_) return false;
  if (n == 0) return true;
  const auto* p = static_cast<const std::uint8_t*>(data);
  // With 60000 bytes waiting, 10000 more would pass 65536, so the 60000 go out first and the order
  // is kept.
  if (buffered_ + n > kBufferBytes && !flush()) return false;
  // The buffer is empty by now, so a piece this large can skip it without overtaking earlier
  // bytes.
  if (n >= kBufferBytes) {
    if (writeOut(p, n)) return true;
    broken_ = true;
    return false;
  }
  // Left uninitialised, as make_unique_for_overwrite would leave it (which
  // not every standard library has yet: emscripten's lacks it).
  if (!buffer_) buffer_.reset(new std::uint8_t[kBufferBytes]);
  std::memcpy(buffer_.get() + buffered_, p, n);
  buffered_ += n;
  return true;
}

bool OutputFile::flush() {
  if (broken_) return false;
  const std::size_t n = buffered_;
  // Reset before writing, so bytes of a failed write are not sent twice; broken_ then refuses
  // everything further.
  buffered_ = 0;
  if (n == 0 || writeOut(buffer_.get(), n)) return true;
  broken_ = true;
  return false;
}

// Expects this object to hold no open file: move assignment calls discard() first.
void OutputFile::take(OutputFile& other) noexcept {
  path_ = std::move(other.path_);
  failure_ = std::move(other.failure_);
  target_ = std::move(other.target_);
  temp_ = std::move(other.temp_);
  buffer_ = std::move(other.buffer_);
  buffered_ = std::exchange(other.buffered_, 0);
  broken_ = std::exchange(other.broken_, false);
  // A moved-from string may keep its text, and the other object's discard() would then unlink the
  // temporary file now owned here.
  other.target_.clear();
  other.temp_.clear();
#ifdef _WIN32
  handle_ = std::exchange(other.handle_, nullptr);
#else
  fd_ = std::move(other.fd_);
  truncatePending_ = std::exchange(other.truncatePending_, false);
#endif
}

}  // namespace velmo
