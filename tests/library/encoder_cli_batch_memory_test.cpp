// Memory of a batch (native build): `ombjpeg encode --jobs 8` over 24
// photographs keeps its whole process tree within 8 images' worth, an
// image's worth being the measured peak of a single-file encode of the
// largest of them (with --threads 1, as the batch runs its children).
//
// The tree's peak is read from /proc while the batch runs: each sample sums
// the peak resident size (VmHWM) of the batch and its live children.
// Summing each process's own peak, not its current size, makes the figure
// an overestimate of the tree's real peak that does not depend on when a
// sample falls, as long as every child is seen once alive; the test checks
// that all 24 were. The bound is 8 images' worth plus a quarter, for the
// batch process itself (about 20 MB under the sanitizers, an image 35 MB).
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/test_images.h"

namespace fs = std::filesystem;

namespace {

constexpr int kJobs = 8, kFiles = 24;
constexpr double kMargin = 1.25;  // slack for the batch process itself and for allocators

// Starts ombjpeg with the arguments in a process group of its own, its
// output thrown away. The process id, or -1.
pid_t StartOmbjpeg(const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(OMBJPEG_PATH)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(OMBJPEG_PATH, argv.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here, so the group exists before the first sample
  return pid;
}

// A process's arguments, from /proc.
std::vector<std::string> Arguments(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/cmdline";
  std::vector<std::string> arguments;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return arguments;
  std::string current;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c != '\0') {
      current += static_cast<char>(c);
      continue;
    }
    arguments.push_back(current);
    current.clear();
  }
  std::fclose(f);
  return arguments;
}

// The peak resident size in KiB of a live process, 0 when it has none.
long PeakKib(const char* pid) {
  char line[256];
  const std::string path = std::string("/proc/") + pid + "/status";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  long peak = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
  std::fclose(f);
  return peak;
}

// The parent of a process, -1 when it is gone.
long ParentOf(const char* pid) {
  char path[64], text[4096];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  std::FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  const size_t got = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[got] = '\0';
  // After the command's closing parenthesis: state, ppid.
  const char* close = std::strrchr(text, ')');
  char state = 0;
  long ppid = -1;
  return close && std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 ? ppid : -1;
}

struct TreePeak {
  long kib = 0;                      // the largest sum over one sample
  long batchKib = 0;                 // the batch process's own peak
  std::map<std::string, bool> seen;  // the inputs whose child was seen running
  int exitStatus = -1;
};

TreePeak RunSampled(const std::vector<std::string>& arguments, const fs::path& inputFolder) {
  TreePeak result;
  const pid_t batch = StartOmbjpeg(arguments);
  if (batch < 0) return result;
  for (;;) {
    int status = 0;
    if (waitpid(batch, &status, WNOHANG) == batch) {
      result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // The batch, and its children once they run `ombjpeg encode IN OUT`: a
    // child not yet started anew, and the leak checker's processes, share
    // their parent's memory and are not counted twice.
    long sum = 0;
    if (DIR* proc = opendir("/proc")) {
      while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        if (std::atol(entry->d_name) == batch) {
          const long peak = PeakKib(entry->d_name);
          sum += peak;
          if (peak > result.batchKib) result.batchKib = peak;
          continue;
        }
        if (ParentOf(entry->d_name) != batch) continue;
        const std::vector<std::string> arguments = Arguments(entry->d_name);
        if (arguments.size() < 3 || fs::path(arguments[2]).parent_path() != inputFolder) continue;
        const long peak = PeakKib(entry->d_name);
        if (peak == 0) continue;
        sum += peak;
        result.seen[arguments[2]] = true;
      }
      closedir(proc);
    }
    if (sum > result.kib) result.kib = sum;
    usleep(1000);
  }
  return result;
}

// The peak resident size in KiB of one ombjpeg run, exactly, from wait4.
long SingleRunPeakKib(const std::vector<std::string>& arguments, int* exitStatus) {
  const pid_t pid = StartOmbjpeg(arguments);
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 0;
  *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return usage.ru_maxrss;
}

TEST(OmbjpegBatchMemory, EightJobsStayWithinEightImagesWorth) {
  const std::string photos = std::string(OMB_TESTDATA_DIR) + "/photos/";
  const char* const kPhotos[] = {"nuthatch-2000x1125.ppm", "sunset-1800x1200.ppm", "dogs-1000x1502.ppm",
                                 "pier-gray-1600x1000.pgm"};
  const fs::path in = omb_test::OutputPath("batch-memory");
  const fs::path out = omb_test::OutputPath("batch-memory-out");
  fs::remove_all(in);
  fs::remove_all(out);
  fs::create_directories(in);
  for (int i = 0; i < kFiles; ++i) {
    const fs::path photo = photos + kPhotos[i % 4];
    fs::copy_file(photo, in / (std::to_string(i) + photo.extension().string()));
  }

  // An image's worth: the largest photograph encoded alone, as a batch child is.
  int status = -1;
  const long imageKib = SingleRunPeakKib(
      {"encode", photos + kPhotos[0], omb_test::OutputPath("batch-memory-single.jpg"), "--threads", "1"}, &status);
  ASSERT_EQ(status, 0);
  ASSERT_GT(imageKib, 0);

  const TreePeak batch = RunSampled({"encode", in.string(), "--output-dir", out.string(), "--jobs",
                                     std::to_string(kJobs), "--quiet"},
                                    in);
  ASSERT_EQ(batch.exitStatus, 0);
  size_t outputs = 0;
  for (const auto& e : fs::directory_iterator(out)) outputs += e.path().extension() == ".jpg";
  EXPECT_EQ(outputs, static_cast<size_t>(kFiles));
  // Every child was seen running, so its peak was counted while it ran.
  ASSERT_EQ(batch.seen.size(), static_cast<size_t>(kFiles));
  const long boundKib = static_cast<long>(kJobs * imageKib * kMargin);
  EXPECT_LE(batch.kib, boundKib) << "tree peak " << batch.kib << " KiB, an image's worth " << imageKib << " KiB";
  std::printf("an image's worth %ld KiB; %d jobs over %d files: tree peak at most %ld KiB (%.2f images), "
              "the batch itself %ld KiB\n",
              imageKib, kJobs, kFiles, batch.kib, static_cast<double>(batch.kib) / static_cast<double>(imageKib),
              batch.batchKib);
}

}  // namespace
