// The progress pacing rule shared by every long loop of the library.
//
// A loop is described by its span (percentage points it adds to
// ProgressData.percent), N (its total work in its own units) and s (the work
// per iteration). Tick() is called at the top of every iteration, before its
// work: at about every 5 * N / span units it checks the cancel flag (throwing
// TOBError 1032), advances percent by about 5 points and reports it.
//
// Where percent has already reached 100 at a step, nothing is added and the
// cancel flag is not read, but the step still moves on to the next interval
// and still reports percent, so a loop's reports keep their rhythm.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ombj {

class ProgressPacer {
 public:
  ProgressPacer(int32_t span, int64_t total, int64_t step);

  void Tick() {
    if (counter_ == next_) Step();
    counter_ += step_;
  }
  // n Ticks at once (a band's MCUs): the same steps, without a call each.
  void Ticks(int64_t n) {
    while (n > 0) {
      if (counter_ == next_) {
        Tick();
        --n;
        continue;
      }
      // Tick only steps when the counter meets next_ exactly.
      const int64_t ahead = next_ - counter_;
      const int64_t quiet = ahead > 0 && ahead % step_ == 0 ? std::min(n, ahead / step_) : n;
      counter_ += quiet * step_;
      n -= quiet;
    }
  }

  int64_t interval() const { return interval_; }
  int32_t ticks() const { return ticks_; }
  int32_t increment() const { return inc_; }
  int32_t threshold() const { return threshold_; }

 private:
  void Step();

  int64_t step_;
  int64_t interval_ = 1;
  int32_t ticks_ = 1;
  int32_t inc_ = 0;
  int32_t threshold_ = 0;
  int64_t counter_ = 0;
  int64_t next_ = 0;
};

}  // namespace ombj
