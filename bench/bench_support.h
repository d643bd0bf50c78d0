// What the benchmarks share: their command line, the report of a failure,
// timing one call, the median of the rounds and the settings record of a
// plain write.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ombjplug/errors.h"
#include "ombjplug/write_info.h"

namespace omb_bench {

struct BenchOptions {
  int rounds = 7;
  int quality = 40;
  bool scalingOnly = false;  // --scaling-only: the thread scaling alone
  std::vector<std::string> photos;
};

// [--rounds N] [--quality Q] [--scaling-only] PHOTO...; false after printing the usage.
inline bool ParseBenchOptions(int argc, char** argv, const char* program, BenchOptions* options) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      options->rounds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc) {
      options->quality = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--scaling-only")) {
      options->scalingOnly = true;
    } else {
      options->photos.push_back(argv[i]);
    }
  }
  if (options->photos.empty()) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--quality Q] [--scaling-only] PHOTO...\n", program);
    return false;
  }
  return true;
}

// Runs the benchmark; the process exit status, after printing a failure.
inline int RunReportingFailures(const char* program, const std::function<void()>& bench) {
  try {
    bench();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (const TOBError& e) {
    std::fprintf(stderr, "%s: library error %d (%s)\n", program, e.code, ombj::ErrorText(e.code));
  }
  return 1;
}

inline double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The thread counts of a scaling report: 1, 2, 4, 8 and every processor the
// process may use, in increasing order without repeats.
inline std::vector<int> ScalingThreadCounts(int processors) {
  std::vector<int> counts = {1, 2, 4, 8};
  if (std::find(counts.begin(), counts.end(), processors) == counts.end()) counts.push_back(processors);
  std::sort(counts.begin(), counts.end());
  return counts;
}

// Times each step at each thread count, the counts interleaved within a
// round (in an order that turns from round to round); medians per step and
// count, in seconds: result[step][count index].
// With `runsPerStep` above 1 each step runs that many times in a row and
// only the last is timed: the cores it uses are then awake, where the
// first run of a step follows the other steps' work on one core.
inline std::vector<std::vector<double>> ScalingMedians(const std::vector<int>& counts,
                                                       const std::vector<std::function<void()>>& steps,
                                                       const std::function<void(int)>& setThreads, int rounds,
                                                       int runsPerStep = 1) {
  std::vector<std::vector<std::vector<double>>> times(steps.size(),
                                                      std::vector<std::vector<double>>(counts.size()));
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < counts.size(); ++k) {
      const size_t c = (k + static_cast<size_t>(r)) % counts.size();
      setThreads(counts[c]);
      for (size_t s = 0; s < steps.size(); ++s) {
        for (int run = 1; run < runsPerStep; ++run) steps[s]();
        times[s][c].push_back(Seconds(steps[s]));
      }
    }
  setThreads(1);
  std::vector<std::vector<double>> medians(steps.size());
  for (size_t s = 0; s < steps.size(); ++s)
    for (size_t c = 0; c < counts.size(); ++c) medians[s].push_back(Median(times[s][c]));
  return medians;
}

inline TWriteInfo Settings(int quality, bool progressive) {
  TWriteInfo info{};
  info.version = 1;
  info.lumQuality = static_cast<int16_t>(quality);
  info.chromQuality = static_cast<int16_t>(quality);
  info.progressive = progressive ? 1 : 0;
  return info;
}

}  // namespace omb_bench
