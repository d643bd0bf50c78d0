// The compression dialog's preview step as the user waits for it, on a
// 12-megapixel image tiled from the photographs: compress into memory (one
// encoder over one memory stream, emptied before each write, as the dialog
// keeps them) with the reconstruction deferred, as the dialog defers it; make
// the pane's visible window of the reconstruction and turn it top-down and
// into RGB order as the pane does for the host's display routine
// (THostLayout with the encoder as its filler); and draw that window
// (pane_paint.h). The same write reconstructing the whole image follows, for
// comparison. Natively libjpeg-turbo's encode + decode of the same image with
// the same tables runs interleaved in the same process as the peer.
// The thumbnail page's preview of a 100 x 100 smart-cut thumbnail follows,
// once with the image scaled anew (a size or fitting change) and once with
// the scaled image kept (a quality or cut change).
// All of that on one thread; then the preview step's thread scaling at 1,
// 2, 4, 8 and all threads, the counts interleaved within each round.
// Medians of the rounds, in milliseconds. Two lines are for scripts:
//   dialog-preview step-ms S compress-ms C turn-ms T paint-ms P whole-ms W
//     [peer-ms R] thumb-scaled-ms A thumb-kept-ms K
//   dialog-scaling processors N threads T1 step-ms S1 threads T2 step-ms S2 ...
//
//   dialog_bench [--rounds N] [--quality Q] PHOTO...
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dialog/host_layout.h"
#include "ombjplug/ombjplug.h"
#include "pane_paint.h"
#include "platform/thread_pool.h"
#include "photos.h"
#if defined(OMB_BENCH_PEER)
#include "peer_codec.h"
#endif

namespace {

using omb_bench::Median;
using omb_bench::Photo;
using omb_bench::Seconds;

// The image page's pane: 227 x 139 dialog units of 8-point "MS Sans Serif"
// (dialog base units 6 x 13 pixels) at 96 dots per inch.
constexpr int kPaneWidth = 227 * 6 / 4;
constexpr int kPaneHeight = 139 * 13 / 8;
// The pan measured after each step, in pixels.
constexpr int kPanX = 60, kPanY = 40;

struct Figures {
  std::vector<double> compress, turn, paint, step, whole, peer, pan;
};

// The pane's filler: the preview encoder.
class EncoderFiller final : public dialog::TRegionFiller {
 public:
  explicit EncoderFiller(TNim& encoder) : encoder_(encoder) {}
  void FillRegion(int32_t top, int32_t left, int32_t bottom, int32_t right) override {
    encoder_.FillPreviewRegion(top, left, bottom, right);
  }

 private:
  TNim& encoder_;
};

// One thumbnail preview as the page makes it: produce, then compress the
// thumbnail into a fresh memory stream reconstructing into its buffer.
class ThumbnailPreview {
 public:
  explicit ThumbnailPreview(Photo& photo) : photo_(photo) {}
  ~ThumbnailPreview() { ReleaseThumbnailImages(resampled_, thumb_); }
  ThumbnailPreview(const ThumbnailPreview&) = delete;
  ThumbnailPreview& operator=(const ThumbnailPreview&) = delete;

  void Make(const TWriteInfo& settings, bool keep, int position) {
    TThumbnailFit fit;
    fit.fitThumbnail = true;
    fit.smartCut = true;
    fit.smartCutPosition = position;
    ProduceThumbnail(photo_.header(), 100, 100, fit, keep, resampled_, thumb_);
    bits_.resize(static_cast<size_t>(DibStride(thumb_->biWidth, thumb_->biBitCount)) * thumb_->biHeight);
    TNim encoder(reinterpret_cast<BITMAPINFO*>(thumb_), nullptr, new TMemoryStream, bits_.data());
    TWriteInfo info = settings;
    encoder.Write(info);
  }

 private:
  Photo& photo_;
  BITMAPINFOHEADER* resampled_ = nullptr;
  BITMAPINFOHEADER* thumb_ = nullptr;
  std::vector<uint8_t> bits_;
};

void Run(Photo& photo, int quality, int rounds) {
  // As the dialog makes it: the preview buffer holds the coefficients too.
  std::vector<uint8_t> preview(TNim::DeferredPreviewBytes(photo.bmi()->bmiHeader));
  auto* stream = new TMemoryStream;
  TNim encoder(photo.bmi(), nullptr, stream, preview.data(), preview.size());
  EncoderFiller filler(encoder);
  // The whole reconstruction, for comparison.
  std::vector<uint8_t> wholePreview(photo.image_size());
  auto* wholeStream = new TMemoryStream;
  TNim wholeEncoder(photo.bmi(), nullptr, wholeStream, wholePreview.data());
  omb_bench::PanePainter painter(kPaneWidth, kPaneHeight);
  dialog::THostLayout layout;
  const int shownWidth = std::min(photo.width, kPaneWidth), shownHeight = std::min(photo.height, kPaneHeight);
  const int shownLeft = (photo.width - shownWidth) / 2, shownTop = (photo.height - shownHeight) / 2;
  const TWriteInfo settings = omb_bench::Settings(quality, false);

#if defined(OMB_BENCH_PEER)
  TWriteInfo first = settings;
  encoder.Write(first);
  std::vector<uint8_t> ours(static_cast<size_t>(stream->GetSize()));
  stream->SetPosition(0);
  stream->ReadBuffer(ours.data(), static_cast<int32_t>(ours.size()));
  const omb_bench::QuantTables tables = omb_bench::ReadQuantTables(ours);
  std::vector<uint8_t> decoded(photo.image_size());
  auto peerStep = [&] {
    auto jpeg = omb_bench::PeerCompress(photo.bits(), photo.width, photo.height, photo.stride, photo.gray, tables, false);
    omb_bench::PeerDecompress(jpeg, decoded.data(), photo.stride, photo.gray);
  };
#endif

  encoder.DeferPreview(true);
  Figures f;
  unsigned probe = 0;
  auto ourStep = [&] {
    double compress = Seconds([&] {
      TWriteInfo info = settings;
      stream->Flush();
      encoder.Write(info);
    });
    double turn = Seconds([&] {
      layout.Reset(preview.data(), photo.width, photo.height, photo.gray ? 8 : 24, photo.stride, &filler);
      layout.Turn(shownTop, shownLeft, shownTop + shownHeight, shownLeft + shownWidth);
    });
    double paint = Seconds([&] { painter.Paint(preview.data(), photo.width, photo.height, photo.stride); });
    probe += painter.Probe();
    // A drag down and to the right after the step: what comes into view is
    // made and turned (not part of the step).
    const int panLeft = std::min(shownLeft + kPanX, photo.width - shownWidth);
    const int panTop = std::min(shownTop + kPanY, photo.height - shownHeight);
    f.pan.push_back(Seconds([&] { layout.Turn(panTop, panLeft, panTop + shownHeight, panLeft + shownWidth); }));
    f.compress.push_back(compress);
    f.turn.push_back(turn);
    f.paint.push_back(paint);
    f.step.push_back(compress + turn + paint);
    f.whole.push_back(Seconds([&] {
      TWriteInfo info = settings;
      wholeStream->Flush();
      wholeEncoder.Write(info);
    }));
  };
  for (int r = 0; r < rounds; ++r) {
#if defined(OMB_BENCH_PEER)
    // Alternate which side runs first so that neither gets the warmer cache.
    if (r % 2 == 0) {
      ourStep();
      f.peer.push_back(Seconds(peerStep));
    } else {
      f.peer.push_back(Seconds(peerStep));
      ourStep();
    }
#else
    ourStep();
#endif
  }

  const double ms = 1000.0;
  std::printf("%s: %dx%d, %.2f MP, quality %d, pane %dx%d (%s), %d rounds, medians\n", photo.name.c_str(),
              photo.width, photo.height, photo.megapixels(), quality, kPaneWidth, kPaneHeight, painter.Describe(),
              rounds);
  std::printf("  compress                %8.1f ms\n", ms * Median(f.compress));
  std::printf("  visible window made and turned %8.2f ms\n", ms * Median(f.turn));
  std::printf("  paint                   %8.2f ms\n", ms * Median(f.paint));
  std::printf("  preview step            %8.1f ms\n", ms * Median(f.step));
  std::printf("  compress + whole reconstruction %8.1f ms (not part of the step)\n", ms * Median(f.whole));
  std::printf("  pan by %d x %d pixels, made and turned %8.2f ms (not part of the step)\n", kPanX, kPanY,
              ms * Median(f.pan));
  std::string peer;
  if (!f.peer.empty()) {
    std::printf("  libjpeg-turbo encode + decode %8.1f ms, ratio ours / libjpeg-turbo %.3f\n", ms * Median(f.peer),
                Median(f.step) / Median(f.peer));
    char text[64];
    std::snprintf(text, sizeof text, " peer-ms %.2f", ms * Median(f.peer));
    peer = text;
  }

  ThumbnailPreview thumbnail(photo);
  std::vector<double> scaled, kept;
  for (int r = 0; r < rounds; ++r) {
    scaled.push_back(Seconds([&] { thumbnail.Make(settings, false, 50); }));
    kept.push_back(Seconds([&] { thumbnail.Make(settings, true, r % 2 ? 0 : 100); }));
  }
  std::printf("  thumbnail preview, scaled anew %8.1f ms; scaled image kept %6.2f ms\n", ms * Median(scaled),
              ms * Median(kept));

  const int processors = plat::ProcessorCount();
  const std::vector<int> counts = omb_bench::ScalingThreadCounts(processors);
  // The step as ourStep takes it, without adding to the one-thread figures.
  auto scaledStep = [&] {
    TWriteInfo info = settings;
    stream->Flush();
    encoder.Write(info);
    layout.Reset(preview.data(), photo.width, photo.height, photo.gray ? 8 : 24, photo.stride, &filler);
    layout.Turn(shownTop, shownLeft, shownTop + shownHeight, shownLeft + shownWidth);
    painter.Paint(preview.data(), photo.width, photo.height, photo.stride);
  };
  const auto medians = omb_bench::ScalingMedians(counts, {scaledStep}, OmbjSetThreadCount, rounds);
  std::printf("  preview step by threads (%d processors for this process):\n", processors);
  std::string scaling = "dialog-scaling processors " + std::to_string(processors);
  for (size_t c = 0; c < counts.size(); ++c) {
    const double speedup = medians[0][0] / medians[0][c];
    std::printf("    %3d threads %8.1f ms  speed-up %5.2f  efficiency %.2f%s\n", counts[c], ms * medians[0][c], speedup,
                speedup / counts[c], counts[c] > processors ? "  (more threads than processors)" : "");
    char text[64];
    std::snprintf(text, sizeof text, " threads %d step-ms %.2f", counts[c], ms * medians[0][c]);
    scaling += text;
  }

  std::printf("dialog-preview step-ms %.2f compress-ms %.2f turn-ms %.2f paint-ms %.3f whole-ms %.2f%s"
              " thumb-scaled-ms %.2f thumb-kept-ms %.3f pan-ms %.3f (pane byte sum %u)\n",
              ms * Median(f.step), ms * Median(f.compress), ms * Median(f.turn), ms * Median(f.paint),
              ms * Median(f.whole), peer.c_str(),
              ms * Median(scaled), ms * Median(kept), ms * Median(f.pan), probe);
  std::printf("%s\n", scaling.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  omb_bench::BenchOptions options;
  if (!omb_bench::ParseBenchOptions(argc, argv, "dialog_bench", &options)) return 2;
  ProgressData.progressCallback = nullptr;
  return omb_bench::RunReportingFailures("dialog_bench", [&] {
    std::vector<Photo> photos;
    for (const std::string& p : options.photos) photos.push_back(omb_bench::LoadPhoto(p));
    Photo big = omb_bench::TwelveMegapixels(photos);
    OmbjSetThreadCount(1);
    Run(big, options.quality, options.rounds);
  });
}
