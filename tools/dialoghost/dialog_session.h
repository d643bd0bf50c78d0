// One run of the compression dialog outside a host: the image of a file
// turned into the packed DIB and globals an export run would give the
// dialog, a host record whose display routine draws with GDI, the call of
// RunCompressionDialog and a report of its outcome as key=value lines.
// Used by ombdialoghost and by the in-process dialog tests.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "shell/globals.h"
#include "shell/host_api.h"

class TConfigParam;

namespace dialoghost {

struct SessionOptions {
  std::string imagePath;
  bool gray = false;          // host image mode 1 instead of 3
  bool hostKnown = false;     // paint through the display routine
  int failAllocAfter = -1;    // arm the allocation-failure injection; -1: off
  std::string dumpPreview;    // PPM/PGM of the last reconstruction; empty: none
  bool globalBytes = false;   // report the global-memory bytes around the dialog
};

// Reads the command line of ombdialoghost (without the program name).
// False with a reason when it is not understood.
bool ParseCommandLine(int argc, char** argv, SessionOptions* options, std::string* error);

class DialogSession {
 public:
  DialogSession();
  // Releases the image and the buffer and saves the settings record.
  ~DialogSession();
  DialogSession(const DialogSession&) = delete;
  DialogSession& operator=(const DialogSession&) = delete;

  // Loads the image and builds the globals; false with a reason on failure.
  bool Prepare(const SessionOptions& options, std::string* error);
  // Runs the dialog and writes the report. Returns the dialog's result, -1
  // when a failure ended it (its code is then in FailureCode()).
  int Run(std::ostream& report);

  int FailureCode() const { return failureCode_; }
  TPluginGlobals& Globals() { return globals_; }
  const SessionOptions& Options() const { return options_; }
  // Calls of the display routine so far.
  static int DisplayCalls();

 private:
  void WriteSettings(std::ostream& report, const char* prefix) const;
  bool DumpPreview(std::string* error) const;

  SessionOptions options_;
  TPluginGlobals globals_{};
  host::ExportRecord record_{};
  int failureCode_ = 0;
};

}  // namespace dialoghost
