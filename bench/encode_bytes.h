// One write of a new encoder into memory, as an export constructs one per
// file: the JPEG's bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "ombjplug/nim.h"
#include "ombjplug/streams.h"

namespace omb_bench {

inline std::vector<uint8_t> EncodeToBytes(BITMAPINFO* bmi, void* bits, const TWriteInfo& settings,
                                          uint8_t* preview) {
  auto* stream = new TMemoryStream;
  TNim encoder(bmi, bits, stream, preview);
  TWriteInfo info = settings;
  encoder.Write(info);
  std::vector<uint8_t> out(static_cast<size_t>(stream->GetSize()));
  stream->SetPosition(0);
  stream->ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
  return out;
}

}  // namespace omb_bench
