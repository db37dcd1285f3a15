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

// Every open starts on a line known to be clean. The boot loader answers the
// request of a program that was killed while it waited (its last request is
// still in the device, and a board keeps the reply in its USB endpoint until
// the port is read again, which is after the next open), so a reply can
// still arrive after this program has opened and flushed the port, up to one
// reply time (the transfer limit) later. The open therefore listens until the
// line has been quiet for a whole reply time, and throws away what came; a
// device that keeps talking is given up on after a second. A first request
// whose reply is checked would not do: a stale reply can be exactly the one
// expected (the killed run's probe asked the same), and the real one, behind
// it, would be taken as the reply to the request after it; only waiting for
// a reply time tells them apart.
inline constexpr DrainTimes kStartDrain{kTransferTimeoutMs, kTransferTimeoutMs, 1000};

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

  // How long openLink listens for a stale reply before the first request.
  DrainTimes startDrain = kStartDrain;

  // Sees every transfer (velmo-cli -v); empty for no trace.
  LinkTrace trace;
};

// True when a port is open afterwards. An open link is kept as it is: the
// device name is looked at only when nothing is open. A port just opened is
// read until it has been quiet for the link's startDrain, and what came
// (a killed run's reply) is thrown away and traced as Discarded.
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
