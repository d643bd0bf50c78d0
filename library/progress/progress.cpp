// ProgressData, the process-wide progress record, and the pacing rule.
#include "progress/progress.h"

#include "ombjplug/errors.h"
#include "ombjplug/write_info.h"

tagProgressData ProgressData = {nullptr, 0, 0, 1, 0};

namespace ombj {

ProgressPacer::ProgressPacer(int32_t span, int64_t total, int64_t step) : step_(step > 0 ? step : 1) {
  const int64_t s = step_;
  const int64_t n = total;
  // A zero span would divide by zero; such a loop makes no steps.
  if (span <= 0) {
    interval_ = n + s;
    ticks_ = 1;
    inc_ = 0;
    threshold_ = ProgressData.percent;
    next_ = interval_;
    return;
  }
  // The interval is rounded up to a multiple of s because Tick compares counter_ with next_ for
  // equality and would step over a value in between. For span 50, n 1000 and s 8: 100 becomes 104,
  // ticks is 10, inc_ is 5 and threshold_ is 50 above the current percent.
  interval_ = s * ((5 * n / span + s - 1) / s);
  if (interval_ == 0) interval_ = 1;
  int64_t ticks = (interval_ + n - 1) / interval_;
  if (ticks == 0) ticks = 1;
  if (n > s) {
    // Each round lengthens the interval by one step until there are no more ticks than percentage
    // points.
    while (ticks > span) {
      interval_ = s * ((interval_ + s) / s);
      ticks = (interval_ + n - 1) / interval_;
    }
  }
  ticks_ = static_cast<int32_t>(ticks);
  inc_ = (span - 4 * ticks_ - 1) / ticks_ + 5;
  threshold_ = (ticks_ * (inc_ + 1) - span) * inc_ + ProgressData.percent;
  counter_ = 0;
  next_ = interval_;
}

// While disabled, next_ stays put and counter_ runs past it, so this pacer remains silent even if
// progress is enabled later in the loop.
void ProgressPacer::Step() {
  if (!ProgressData.enabled) return;
  if (ProgressData.percent < 100) {
    if (ProgressData.cancel) ThrowError(kErrCancelled);
    ProgressData.percent += ProgressData.percent > threshold_ ? inc_ + 1 : inc_;
  }
  next_ += interval_;
  if (ProgressData.progressCallback) ProgressData.progressCallback(ProgressData.percent, 100);
}

}  // namespace ombj
