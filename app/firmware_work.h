// A firmware command's device work as the window shows it: the operation, its progress and title, Escape.
#pragma once

#include <string>
#include <string_view>

#include "app/dialog_state.h"
#include "firmware/firmware_session.h"
#include "ui/dialog_port.h"

namespace velmo {

enum class FirmwareJob { Programming, Verifying, Reading };

// The share done in whole percent, rounded down: 100 only once done reaches
// total, and 100 when there is nothing to do.
int progressPercent(int done, int total);

// The window title while a phase runs: "Velmo – Programming 42 %".
std::string progressTitle(std::string_view caption, FirmwareJob phase, int percent, Language lang);

// From construction to end(): an operation of the port (the user's clicks
// and keys are dropped), the status line naming the phase and the Escape
// key; once a session is followed, its progress in the window and the
// title, and Escape as its cancel check. Lives no longer than the handler
// that made it, and outlives the operation of the session it follows.
class FirmwareWork {
 public:
  FirmwareWork(ui::DialogPort& port, const DialogState& state, FirmwareJob phase);
  ~FirmwareWork() { end(); }
  FirmwareWork(const FirmwareWork&) = delete;
  FirmwareWork& operator=(const FirmwareWork&) = delete;

  void follow(FirmwareSession& session);
  // Before the result is shown: bar, cursor and title as before, the user's input taken again.
  void end();

  // The blocks done and in all, as the last progress told them; 0 before any.
  int blocksDone() const { return done_; }
  int blocksTotal() const { return total_; }

 private:
  void progress(int done, int total);

  ui::DialogPort& port_;
  const DialogState& state_;
  FirmwareJob phase_;
  ui::OperationScope operation_;
  int done_ = 0;
  int total_ = 0;
  int shownPercent_ = -1;  // in the title now; -1 while the title is the caption
  bool ended_ = false;
};

}  // namespace velmo
