// The serial link: opens the port on demand, bounds every transfer, closes after any failure.
#include "link/serial_link.h"

#include "base/result_code.h"

namespace velmo {

bool openLink(SerialLink& link) {
  if (!link.port) return false;
  if (link.port->isOpen()) return true;
  if (!link.port->open(link.deviceName ? link.deviceName() : std::string())) return false;
  // The flush on open keeps only what came before it; a reply still on its way comes after.
  const std::size_t stale = link.port->discardInput(link.startDrain);
  if (stale > 0 && link.trace) link.trace(TraceDirection::Discarded, nullptr, stale, 0);
  return true;
}

void closeLink(SerialLink& link) {
  if (!link.port || !link.port->isOpen()) return;
  // A failed close keeps the port held; the window is reset either way.
  link.port->close();
  if (link.onClosed) link.onClosed();
}

void closeAfterFailure(SerialLink& link) {
  if (!linkIsOpen(link)) return;
  // Draining has to come before closeLink, because discardInput returns 0 at once on a closed port
  // and a late reply would stay in the line.
  const std::size_t thrownAway = link.port->discardInput(link.drain);
  if (link.trace) link.trace(TraceDirection::Discarded, nullptr, thrownAway, 0);
  closeLink(link);
}

OpenFailure lastOpenFailure(const SerialLink& link) { return link.port ? link.port->lastOpenFailure() : OpenFailure{}; }

bool linkIsOpen(const SerialLink& link) { return link.port && link.port->isOpen(); }

std::size_t timedWrite(SerialLink& link, const std::uint8_t* data, std::size_t n, int timeoutMs) {
  if (!linkIsOpen(link)) return 0;
  // A count below n is the only sign of failure here; the link stays open, and closing it is left
  // to the caller, as transact does.
  const std::size_t moved = link.port->write(data, n, timeoutMs);
  if (link.trace) link.trace(TraceDirection::Sent, data, moved, n);
  return moved;
}

std::size_t timedRead(SerialLink& link, std::uint8_t* data, std::size_t n, int timeoutMs) {
  if (!linkIsOpen(link)) return 0;
  const std::size_t moved = link.port->read(data, n, timeoutMs);
  if (link.trace) link.trace(TraceDirection::Received, data, moved, n);
  return moved;
}

int transact(SerialLink& link, const std::uint8_t* request, std::size_t n) {
  // A partial write fails too: 5 of 8 bytes moved gives -3, and no reply is waited for.
  if (timedWrite(link, request, n, kTransferTimeoutMs) != n) {
    closeAfterFailure(link);
    return rc::kCannotSend;
  }
  std::uint8_t reply = 0;
  // The read gets its own 100 ms, not what the write left over.
  if (timedRead(link, &reply, 1, kTransferTimeoutMs) != 1) {
    closeAfterFailure(link);
    return rc::kNoAnswer;
  }
  // The byte is unsigned, so a reply of 0xFE returns 254 and cannot be mistaken for kNoAnswer
  // (-2).
  return reply;
}

}  // namespace velmo
