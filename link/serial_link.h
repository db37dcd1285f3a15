// SerialLink: the one channel to the chip, opened on demand, every transfer bounded by 100 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "link/port_backend.h"

namespace velmo {

inline constexpr int kTransferTimeoutMs = 100;

// After a failed transfer the device may still be answering: the boot loader
// does one request at a time, so a reply that missed its deadline is still
// coming and would be taken as the reply to the next request. The link waits
// for it (a reply up to 350 ms after its request is caught), then until the
// line has been quiet for 25 ms, at most one second for a device that keeps
// talking.
inline constexpr DrainTimes kResyncDrain{250, 25, 1000};

// A port asked only whether a boot loader answers there, and left alone when
// none does in time, needs no wait for a late reply: whoever opens it next
// flushes on open. Only what is already there is thrown away.
inline constexpr DrainTimes kProbeOnlyDrain{0, 0, 0};

// What a trace sees: a request sent, a reply received, or what the resync
// after a failure threw away.
enum class TraceDirection { Sent, Received, Discarded };

// Called for every transfer with the bytes moved (n of the asked count); for
// Discarded data is nullptr and n the bytes thrown away.
using LinkTrace =
    std::function<void(TraceDirection direction, const std::uint8_t* data, std::size_t n, std::size_t asked)>;

struct SerialLink {
  // The backend that reaches the device; the platform's own unless a test
  // puts the simulated chip here.
  std::unique_ptr<PortBackend> port = makeSystemPort();

  // Names the device that openLink opens (the stored port number, or an
  // explicit path such as the simulator's pty).
  std::function<std::string()> deviceName = [] { return portDeviceName(0); };

  // Runs every time closeLink lets go of an open port: the main window's
  // link-closed reset (chip label, device buttons, chip variant).
  std::function<void()> onClosed;

  // How long closeAfterFailure waits out a late reply.
  DrainTimes drain = kResyncDrain;

  // Sees every transfer (velmo-cli -v); empty for no trace.
  LinkTrace trace;
};

// True when a port is open afterwards. An open link is kept as it is: the
// device name is looked at only when nothing is open.
bool openLink(SerialLink& link);

// Closes an open port and runs the link-closed hook; does nothing when closed.
void closeLink(SerialLink& link);

// After a transfer failed or timed out: drains and discards what the device
// still sends (the link's drain times), so that neither this program nor the next one
// reads a stale byte, then closeLink. Does nothing when closed.
void closeAfterFailure(SerialLink& link);

// Why the last openLink failed (Kind::None when it did not).
OpenFailure lastOpenFailure(const SerialLink& link);

bool linkIsOpen(const SerialLink& link);

// One bounded transfer each; the count moved (0 when no port is open).
std::size_t timedWrite(SerialLink& link, const std::uint8_t* data, std::size_t n, int timeoutMs);
std::size_t timedRead(SerialLink& link, std::uint8_t* data, std::size_t n, int timeoutMs);

// Sends a request and reads its one reply byte: 0 to 255, or -3 when the
// request could not be written, -2 when no reply came; both close the link
// after draining it (closeAfterFailure).
int transact(SerialLink& link, const std::uint8_t* request, std::size_t n);

}  // namespace velmo
