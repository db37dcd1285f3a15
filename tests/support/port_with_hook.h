// A port backend over another (the simulated chip's) that runs a test's hook before each write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "link/port_backend.h"

namespace velmo::test {

// The hook runs while a device operation is under way, inside the handler
// that started it: what a test does there comes while the window is busy.
class PortWithHook final : public PortBackend {
 public:
  PortWithHook(std::unique_ptr<PortBackend> inner, std::function<void()> beforeWrite)
      : inner_(std::move(inner)), beforeWrite_(std::move(beforeWrite)) {}
  bool open(const std::string& device) override { return inner_->open(device); }
  bool close() override { return inner_->close(); }
  bool isOpen() const override { return inner_->isOpen(); }
  std::size_t write(const std::uint8_t* data, std::size_t n, int timeoutMs) override {
    if (beforeWrite_) beforeWrite_();
    return inner_->write(data, n, timeoutMs);
  }
  std::size_t read(std::uint8_t* data, std::size_t n, int timeoutMs) override {
    return inner_->read(data, n, timeoutMs);
  }
  std::size_t discardInput(const DrainTimes& times) override { return inner_->discardInput(times); }
  OpenFailure lastOpenFailure() const override { return inner_->lastOpenFailure(); }

 private:
  std::unique_ptr<PortBackend> inner_;
  std::function<void()> beforeWrite_;
};

}  // namespace velmo::test
