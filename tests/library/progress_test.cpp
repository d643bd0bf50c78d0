// The progress pacing rule: the three loops of a 640 x 480 colour write,
// the one extra point above the threshold, steps at and above 100, a null
// callback, disabled progress and cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ombjplug/errors.h"
#include "ombjplug/write_info.h"
#include "progress/progress.h"

namespace {

std::vector<int> g_reports;
void Record(int done, int total) {
  EXPECT_EQ(total, 100);
  g_reports.push_back(done);
}

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    ProgressData = tagProgressData{Record, 0, 0, 1, 0};
  }
  void TearDown() override { ProgressData = tagProgressData{nullptr, 0, 0, 1, 0}; }

  static void RunLoop(int span, int64_t n, int64_t s) {
    ombj::ProgressPacer pacer(span, n, s);
    for (int64_t done = 0; done < n; done += s) pacer.Tick();
  }
};

// A 640 x 480 colour image written without a preview buffer paces its three
// loops at 6 ... 30, 35 ... 60 and 65 ... 90: the transform adds 35 points
// over 464 units in steps of 16 (interval 80, 6 ticks of 6); the statistics
// pass 32 points over its 307200 luminance samples in MCUs of 256 (interval
// 48128, 7 ticks of 5, and from 30 a threshold of 80); the coding pass 33
// points over the same MCUs (interval 46592, 7 ticks of 5).
TEST_F(Pacing, A640x480WritePacesItsThreeLoops) {
  struct Loop {
    int span;
    int64_t n, s, interval;
    int ticks, inc;
  };
  const Loop transform{35, 464, 16, 80, 6, 6};
  const Loop statistics{32, 307200, 256, 48128, 7, 5};
  const Loop coding{33, 307200, 256, 46592, 7, 5};
  for (const Loop& l : {transform, statistics, coding}) {
    ombj::ProgressPacer pacer(l.span, l.n, l.s);
    EXPECT_EQ(pacer.interval(), l.interval) << l.span;
    EXPECT_EQ(pacer.ticks(), l.ticks) << l.span;
    EXPECT_EQ(pacer.increment(), l.inc) << l.span;
    if (&l == &statistics) {
      ProgressData.percent = 30;
      EXPECT_EQ(ombj::ProgressPacer(l.span, l.n, l.s).threshold(), 80);
      ProgressData.percent = 0;
    }
  }
  RunLoop(transform.span, transform.n, transform.s);
  RunLoop(statistics.span, statistics.n, statistics.s);
  RunLoop(coding.span, coding.n, coding.s);
  EXPECT_EQ(g_reports, std::vector<int>({6, 12, 18, 24, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90}));
  EXPECT_EQ(ProgressData.percent, 90);
}

TEST_F(Pacing, PercentAboveThresholdAddsOneMore) {
  ProgressData.percent = 81;  // above the threshold of the statistics pass started at 30
  ombj::ProgressPacer pacer(32, 307200, 256);
  EXPECT_EQ(pacer.threshold(), 131);
  ProgressData.percent = 50;
  ombj::ProgressPacer low(10, 1000, 1);  // interval 500, 2 ticks, inc 5
  EXPECT_EQ(low.increment(), 5);
  EXPECT_EQ(low.threshold(), (2 * 6 - 10) * 5 + 50);
  ProgressData.percent = 61;
  for (int i = 0; i < 1000; ++i) low.Tick();
  EXPECT_EQ(g_reports, std::vector<int>({67}));
}

// Ticks(n) makes the steps of n Tick() calls: the same reports at the same
// ticks, whatever the chunks, with progress enabled or not.
TEST_F(Pacing, TicksInChunksStepAsSingleTicks) {
  const struct {
    int span;
    int64_t n, s;
    int64_t chunk;
    bool enabled;
  } loops[] = {{35, 464, 16, 1, true},      {35, 464, 16, 3, true},      {32, 307200, 256, 7, true},
               {33, 307200, 256, 1000, true}, {20, 400, 1, 99, true},      {10, 1000, 1, 1000, true},
               {35, 464, 16, 5, false},     {0, 464, 16, 4, true},       {50, 47000, 1, 250, true}};
  for (const auto& l : loops) {
    SCOPED_TRACE(std::to_string(l.span) + " " + std::to_string(l.n) + " " + std::to_string(l.chunk));
    std::vector<std::pair<int, int>> single, chunked;  // (percent, tick it came at)
    for (const bool inChunks : {false, true}) {
      ProgressData = tagProgressData{Record, 0, 0, l.enabled ? 1 : 0, 0};
      g_reports.clear();
      ombj::ProgressPacer pacer(l.span, l.n, l.s);
      std::vector<std::pair<int, int>>& out = inChunks ? chunked : single;
      const int64_t ticks = (l.n + l.s - 1) / l.s;
      for (int64_t t = 0; t < ticks;) {
        const int64_t k = inChunks ? std::min(l.chunk, ticks - t) : 1;
        const size_t before = g_reports.size();
        if (inChunks)
          pacer.Ticks(k);
        else
          pacer.Tick();
        for (size_t r = before; r < g_reports.size(); ++r)
          out.push_back({g_reports[r], static_cast<int>(inChunks ? t + k : t + 1)});
        t += k;
      }
    }
    // A chunk reports by its end; the single ticks' reports, moved to the
    // end of the chunk they fall in, are the chunked ones.
    ASSERT_EQ(single.size(), chunked.size());
    for (size_t r = 0; r < single.size(); ++r) {
      EXPECT_EQ(single[r].first, chunked[r].first);
      const int64_t chunkEnd = std::min<int64_t>((single[r].second - 1) / l.chunk * l.chunk + l.chunk, (l.n + l.s - 1) / l.s);
      EXPECT_EQ(chunkEnd, chunked[r].second);
    }
    if (l.enabled && l.span > 0) {
      EXPECT_FALSE(single.empty());
    }
  }
}

TEST_F(Pacing, NullCallbackStillAdvances) {
  ProgressData.progressCallback = nullptr;
  RunLoop(35, 464, 16);
  EXPECT_EQ(ProgressData.percent, 30);
}

TEST_F(Pacing, DisabledMakesNoStepsAndIgnoresCancel) {
  ProgressData.enabled = 0;
  ProgressData.cancel = 1;
  RunLoop(35, 464, 16);
  EXPECT_EQ(ProgressData.percent, 0);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Pacing, CancelThrowsAtTheFirstStepOnly) {
  ProgressData.cancel = 1;
  ombj::ProgressPacer pacer(35, 464, 16);
  int iterations = 0;
  try {
    for (int64_t done = 0; done < 464; done += 16, ++iterations) pacer.Tick();
    FAIL() << "no cancellation";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, 1032);
  }
  EXPECT_EQ(iterations, 5);  // the step at counter 80 is the sixth iteration
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(Pacing, LoopWithinOneIntervalNeverStepsNorLooksAtCancel) {
  ProgressData.cancel = 1;
  RunLoop(35, 16, 16);   // one iteration
  RunLoop(0, 100, 1);    // a span that rounded to 0
  RunLoop(1, 0, 1);      // no work at all
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(ProgressData.percent, 0);
}

TEST_F(Pacing, AtOrAbove100StepsStillReportButAddNothing) {
  ProgressData.percent = 98;
  ProgressData.cancel = 1;  // not looked at once percent reached 100
  ombj::ProgressPacer pacer(20, 400, 1);  // interval 100: steps at 100, 200, 300
  pacer.Tick();
  try {
    for (int i = 1; i < 400; ++i) pacer.Tick();
    FAIL() << "expected a cancellation at the first step";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, 1032);
  }
  ProgressData.cancel = 0;
  ProgressData.percent = 98;
  ombj::ProgressPacer again(20, 400, 1);
  for (int i = 0; i < 400; ++i) again.Tick();
  // 98 plus the loop's increment of 5 (its threshold, 118, is not passed).
  EXPECT_EQ(g_reports, std::vector<int>({103, 103, 103}));
}

// Once percent has reached 100 a step no longer reads the cancel flag: a
// flag set at or after that point lets the loop run to its end. A loop of
// span 20 over 400 units steps at 100, 200 and 300 and adds 5 at a step.
int g_cancelAfterReports = 0;
void RecordAndCancel(int done, int total) {
  Record(done, total);
  if (static_cast<int>(g_reports.size()) >= g_cancelAfterReports) ProgressData.cancel = 1;
}

TEST_F(Pacing, CancelSetOncePercentReached100IsNotRead) {
  struct Case {
    const char* name;
    int startPercent;
    int cancelAfterReports;  // 0: set before the loop starts
    std::vector<int> reports;
  };
  const Case cases[] = {
      {"starts at 100 with the flag set", 100, 0, {100, 100, 100}},
      {"starts far above 100 with the flag set", 250, 0, {250, 250, 250}},
      {"crosses 100 at its first step, flag set then", 98, 1, {103, 103, 103}},
      {"reaches exactly 100 at its first step, flag set then", 95, 1, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_reports.clear();
    ProgressData = tagProgressData{RecordAndCancel, 0, c.startPercent, 1, 0};
    g_cancelAfterReports = c.cancelAfterReports;
    if (c.cancelAfterReports == 0) ProgressData.cancel = 1;
    int thrown = 0;
    try {
      RunLoop(20, 400, 1);
    } catch (const TOBError& e) {
      thrown = e.code;
    }
    EXPECT_EQ(thrown, 0);
    EXPECT_EQ(g_reports, c.reports);
  }
  // Below 100 the same flag stops the loop at its next step.
  g_reports.clear();
  ProgressData = tagProgressData{RecordAndCancel, 0, 90, 1, 0};
  g_cancelAfterReports = 1;
  EXPECT_THROW(RunLoop(20, 400, 1), TOBError);
  EXPECT_EQ(g_reports, std::vector<int>({95}));
}

}  // namespace
