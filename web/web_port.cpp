// The page's port backend over Module.velmoTransport, each waiting call an awaited promise.
#include "web/web_port.h"

#include <emscripten.h>

// clang-format off
// 0 when open, else the OpenFailure::Kind of why not.
EM_ASYNC_JS(int, velmo_port_open, (const char* device), {
  return await Module.velmoTransport.open(UTF8ToString(device));
});
EM_JS(void, velmo_port_close, (), { Module.velmoTransport.close(); });
// Without a wait where none is needed: a write the transport takes at once (a WebSocket's), a read whose
// bytes are already there. -1 when the call has to wait after all.
EM_JS(int, velmo_port_write_now, (const unsigned char* data, int n), {
  const t = Module.velmoTransport;
  return t.writeNow ? t.writeNow(HEAPU8.subarray(data, data + n)) : -1;
});
EM_JS(int, velmo_port_read_now, (unsigned char* data, int n), {
  const input = Module.velmoTransport.input;
  if (!input || input.length < n) return -1;
  HEAPU8.set(input.take(n), data);
  return n;
});
EM_ASYNC_JS(int, velmo_port_write, (const unsigned char* data, int n, int timeoutMs), {
  return await Module.velmoTransport.write(HEAPU8.slice(data, data + n), timeoutMs);
});
// The bytes are copied in after the wait: the memory may have moved meanwhile.
EM_ASYNC_JS(int, velmo_port_read, (unsigned char* data, int n, int timeoutMs), {
  const bytes = await Module.velmoTransport.read(n, timeoutMs);
  HEAPU8.set(bytes, data);
  return bytes.length;
});
EM_ASYNC_JS(int, velmo_port_discard, (int firstByteMs, int settleMs, int limitMs), {
  return await Module.velmoTransport.discard(firstByteMs, settleMs, limitMs);
});
// clang-format on

namespace velmo::web {

WebPort::~WebPort() {
  if (open_) velmo_port_close();
}

bool WebPort::open(const std::string& device) {
  if (open_) return true;
  const int kind = velmo_port_open(device.c_str());
  failure_ = {static_cast<OpenFailure::Kind>(kind), 0, kind == 0 ? std::string() : device};
  open_ = kind == 0;
  return open_;
}

bool WebPort::close() {
  if (open_) velmo_port_close();
  open_ = false;
  return true;
}

std::size_t WebPort::write(const std::uint8_t* data, std::size_t n, int timeoutMs) {
  if (!open_ || n == 0) return 0;
  int written = velmo_port_write_now(data, static_cast<int>(n));
  if (written < 0) written = velmo_port_write(data, static_cast<int>(n), timeoutMs);
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}

std::size_t WebPort::read(std::uint8_t* data, std::size_t n, int timeoutMs) {
  if (!open_ || n == 0) return 0;
  int got = velmo_port_read_now(data, static_cast<int>(n));
  if (got < 0) got = velmo_port_read(data, static_cast<int>(n), timeoutMs);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t WebPort::discardInput(const DrainTimes& times) {
  if (!open_) return 0;
  const int thrown = velmo_port_discard(times.firstByteMs, times.settleMs, times.limitMs);
  return thrown > 0 ? static_cast<std::size_t>(thrown) : 0;
}

}  // namespace velmo::web
