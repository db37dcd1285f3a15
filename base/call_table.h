// A table of system calls that a test can swap for its own: what both system-call seams share.
//
// The table in use is the real one unless a guard has put another in; the
// guard puts back whatever was there before, so guards nest.
#pragma once

#include <atomic>

namespace velmo::sys {

// Table: the class of the real calls, whose virtual functions a test overrides.
template <class Table>
class CallTable {
 public:
  static Table& current() {
    Table* t = replacement_.load(std::memory_order_acquire);
    return t ? *t : real();
  }

  // Installs a replacement table for the guard's lifetime.
  class Scoped {
   public:
    explicit Scoped(Table& replacement) : previous_(replacement_.exchange(&replacement, std::memory_order_acq_rel)) {}
    ~Scoped() { replacement_.store(previous_, std::memory_order_release); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    Table* previous_;
  };

 private:
  static Table& real() {
    static Table table;
    return table;
  }

  inline static std::atomic<Table*> replacement_{nullptr};
};

}  // namespace velmo::sys
