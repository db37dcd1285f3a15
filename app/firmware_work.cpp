// The device work of Program, Verify and Save flash in the window: progress bar, title with the percent, Escape.
#include "app/firmware_work.h"

#include "app/messages.h"
#include "base/text.h"
#include "ui/dialog_template.h"

namespace velmo {

namespace {

constexpr int kFirstPhaseText = 43;  // 43 "Programming", 44 "Verifying", 45 "Reading"
constexpr int kWorkingStatusText = 46;

std::string phaseText(FirmwareJob phase, Language lang) {
  return messageText(kFirstPhaseText + static_cast<int>(phase), lang);
}

}  // namespace

int progressPercent(int done, int total) {
  if (total <= 0 || done >= total) return 100;
  if (done <= 0) return 0;
  return static_cast<int>(static_cast<long long>(done) * 100 / total);
}

std::string progressTitle(std::string_view caption, FirmwareJob phase, int percent, Language lang) {
  return std::string(caption) + " – " + phaseText(phase, lang) + " " + decimalDigits(percent) + " %";
}

FirmwareWork::FirmwareWork(ui::DialogPort& port, const DialogState& state, FirmwareJob phase)
    : port_(port), state_(state), phase_(phase), operation_(port) {
  port_.setText(ui::kIdStatus, messageText(kWorkingStatusText, state_.language, {phaseText(phase_, state_.language)}));
}

void FirmwareWork::follow(FirmwareSession& session) {
  session.progress = [this](int done, int total) { progress(done, total); };
  session.cancelled = [this] { return port_.cancelRequested(); };
}

void FirmwareWork::progress(int done, int total) {
  if (ended_) return;
  done_ = done;
  total_ = total;
  // The title changes only with the percent; the bar follows every block.
  const int percent = progressPercent(done, total);
  if (percent != shownPercent_) {
    port_.setText(ui::kIdDialog, progressTitle(state_.windowCaption, phase_, percent, state_.language));
    shownPercent_ = percent;
  }
  port_.showProgress(done, total);
}

void FirmwareWork::end() {
  if (ended_) return;
  ended_ = true;
  port_.endProgress();
  if (shownPercent_ >= 0) port_.setText(ui::kIdDialog, state_.windowCaption);
  operation_.end();
}

}  // namespace velmo
