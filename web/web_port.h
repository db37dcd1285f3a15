// The page's port backend: the serial link's bytes through the page's transport (Web Serial, WebUSB or a WebSocket).
//
// The transport lives in the page (web/page/transport.js, Module.velmoTransport):
// it opens the device by name (a granted serial port, or the WebSocket of a
// simulator bridge given as ws:// or wss://), gathers what arrives, and
// answers a read with the bytes that came before its deadline. Every call that
// waits is an awaited promise (Asyncify), so the page runs on while a transfer
// waits; nothing here sleeps or spins.
#pragma once

#include <memory>
#include <string>

#include "link/port_backend.h"

namespace velmo::web {

class WebPort final : public PortBackend {
 public:
  WebPort() = default;
  ~WebPort() override;
  WebPort(const WebPort&) = delete;
  WebPort& operator=(const WebPort&) = delete;

  bool open(const std::string& device) override;
  // Lets the device go at once; the transport finishes the close on its own
  // (the page may be going away).
  bool close() override;
  bool isOpen() const override { return open_; }
  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override;
  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override;
  std::size_t discardInput(const DrainTimes& times) override;
  OpenFailure lastOpenFailure() const override { return failure_; }

 private:
  bool open_ = false;
  OpenFailure failure_;
};

}  // namespace velmo::web
