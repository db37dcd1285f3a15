// The platform functions on the page: the port backend is the page's transport, the ports are those the user granted.
//
// Port n (portIndex n) is the n-th port the page was granted (navigator.serial
// .getPorts(), or the WebUSB devices through the polyfill), named
// "webserial:n"; the transport opens it by that number. What the browser does
// not tell (the processes that hold a port, whether it could be opened now,
// error numbers) is answered as unknown.
#include <emscripten.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "app/start_arguments.h"
#include "base/text.h"
#include "link/port_backend.h"
#include "link/port_discovery.h"
#include "web/web_port.h"

// clang-format off
EM_JS(int, velmo_port_count, (), { return Module.velmoTransport.ports().length; });
// The USB identity of granted port i: vendor << 16 | product, -1 when it has none.
EM_JS(int, velmo_port_usb, (int i), {
  const p = Module.velmoTransport.ports()[i];
  return p && typeof p.usbVendorId === "number" ? (p.usbVendorId << 16) | (p.usbProductId & 0xFFFF) : -1;
});
// clang-format on

namespace velmo {

std::unique_ptr<PortBackend> makeSystemPort() { return std::make_unique<web::WebPort>(); }

std::string portDeviceName(unsigned portIndex) { return "webserial:" + decimalDigits(portIndex); }

std::vector<PortCandidate> findPortCandidates(const std::string&) {
  std::vector<PortCandidate> candidates;
  const int count = velmo_port_count();
  for (int i = 0; i < count && i < 256; ++i) {
    PortCandidate c;
    c.device = portDeviceName(static_cast<unsigned>(i));
    c.name = "Web Serial " + decimalDigits(i + 1);
    c.portIndex = i;
    if (const int usb = velmo_port_usb(i); usb != -1) {
      c.usb.emplace();
      c.usb->vendorId = static_cast<std::uint16_t>(static_cast<unsigned>(usb) >> 16);
      c.usb->productId = static_cast<std::uint16_t>(usb & 0xFFFF);
    }
    candidates.push_back(std::move(c));
  }
  return candidates;
}

std::vector<std::vector<PortHolder>> findPortHolders(const std::vector<std::string>& devices, const std::string&) {
  return std::vector<std::vector<PortHolder>>(devices.size());
}

AccessCheck checkPortAccess(const std::string&) { return {}; }

namespace {

// The errors the page's files and its C library's file calls can give, in the
// C library's own words; its full table of messages would be most of them unused.
struct ErrorText {
  int number;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {ENOENT, "No such file or directory"},
    {EEXIST, "File exists"},
    {EISDIR, "Is a directory"},
    {ENOTDIR, "Not a directory"},
    {ENOTEMPTY, "Directory not empty"},
    {ENAMETOOLONG, "Filename too long"},
    {ENOSPC, "No space left on device"},
    {EFBIG, "File too large"},
    {ENOMEM, "Out of memory"},
    {EINVAL, "Invalid argument"},
    {ENOSYS, "Function not implemented"},
    {EACCES, "Permission denied"},
    {EPERM, "Operation not permitted"},
    {EROFS, "Read-only file system"},
    {EBADF, "Bad file descriptor"},
    {EMFILE, "No file descriptors available"},
    {EIO, "I/O error"},
};

}  // namespace

std::string systemErrorText(int systemError) {
  if (systemError == 0) return {};
  for (const ErrorText& e : kErrorTexts)
    if (e.number == systemError) return e.text;
  return "error " + decimalDigits(systemError);
}

// The page's C library has its texts in English only.
std::string systemErrorText(int systemError, Language) { return systemErrorText(systemError); }

// The page is started without arguments and has no working folder: nothing to make absolute.
std::string absoluteOpenPath(const std::string& path) { return path; }

}  // namespace velmo
