// Script parameters: reading the values a host recorded for a run before it
// starts, and recording the values of a run for the host's scripting.
#pragma once

#include <cstdint>

namespace shell {

constexpr int kThumbnailSuffixSize = 200;

// The most keys one read takes from a recording: our 16 and room for keys
// of others, which are skipped.
constexpr int kMaxScriptKeys = 64;

// The settings of the run's TConfigParam that scripts carry; the run points
// these at its config.
struct ScriptConfigFields {
  char* thumbnailSuffix;  // kThumbnailSuffixSize bytes, zero-terminated
  uint8_t* fitThumbnail;
  uint8_t* smartCut;
  int32_t* smartCutPosition;
};

// The record's descriptor parameters are version 0 and carry both suites,
// the read suite with at least 18 procedures, the write suite with at least 16.
bool DescriptorsAvailable();

// Reads the recorded keys into globals->pathHandle, imageSettings,
// thumbSettings and config; keys absent from the recording leave their
// settings as they were. The read ends at a key seen before or after
// kMaxScriptKeys keys, whatever the host's get-key procedure says. Disposes the record's descriptor. A failed close
// (other than kResultDescriptorIncomplete) becomes globals->result.
// Returns whether to show the dialog: true without descriptor suites, else
// whether the host's playInfo asks for it.
bool ReadScriptParameters(const ScriptConfigFields& config);

// Records the run's settings as the record's new descriptor (recordInfo 0).
// Does nothing without descriptor suites.
void WriteScriptParameters(const ScriptConfigFields& config);

}  // namespace shell
