// PSNR and SSIM from the reconstruction buffer, and the report texts. SSIM
// walks the image in strips of 8 rows; each strip's Y values are computed
// into two small buffers, so nothing image-sized is allocated.
#include "encode_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "compression_statistics.h"

namespace ombjpeg {
namespace {

// Sums squared differences between two DIBs of the same geometry into PSNR values, averages SSIM
// over overlapping windows of Y, and formats the result with the size and download figures as text
// or JSON. MeasureFidelity makes one pass for the errors and a second, strip by strip, for SSIM;
// the Fidelity it returns reaches FormatReport inside ReportData. The size, ratio and download
// texts come from omb_stats, so both output forms show the same ones. An infinite PSNR is carried
// as a double until Number turns it into text.
constexpr int kWindow = 8;
constexpr int kStep = 4;

// Rounds a row up to whole 32-bit words, as DIB rows are stored: 5 pixels of 24 bits are 120 bits,
// 151 / 32 gives 4 words, so 16 bytes.
int32_t Stride(const BITMAPINFOHEADER* h) { return (h->biBitCount * h->biWidth + 31) / 32 * 4; }

// Y of pixel x of a DIB row.
inline double Luma(const uint8_t* row, int32_t x, bool gray) {
  // A gray row holds the level itself; colour pixels are stored blue, green, red, hence p[2] takes
  // the red weight.
  if (gray) return row[x];
  const uint8_t* p = row + 3 * x;
  return 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
}

double Psnr(double squaredError, double samples) {
  // Identical images would divide by zero below. A mean squared error of 1 gives 10 log10(65025),
  // about 48.13 dB.
  if (squaredError == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / (squaredError / samples));
}

// Window origins along a side: every kStep pixels while a whole window fits,
// or one window covering a side shorter than kWindow.
std::vector<int32_t> WindowOrigins(int32_t side, int32_t* window) {
  *window = side < kWindow ? side : kWindow;
  std::vector<int32_t> origins;
  // A side of 20 gives origins 0, 4, 8 and 12. A side of 10 gives only 0, since 4 + 8 exceeds 10,
  // so its last two pixels lie in no window. A side of 5 has a window of 5 and the single origin
  // 0.
  for (int32_t o = 0; o + *window <= side; o += kStep) origins.push_back(o);
  return origins;
}

}  // namespace

Fidelity MeasureFidelity(const BITMAPINFOHEADER* header, const uint8_t* original, const uint8_t* reconstruction) {
  const int32_t width = header->biWidth, height = header->biHeight, stride = Stride(header);
  const bool gray = header->biBitCount == 8;
  // Row y from the top.
  auto rowOf = [&](const uint8_t* bits, int32_t y) { return bits + static_cast<size_t>(height - 1 - y) * stride; };

  double errorY = 0, errorRgb = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* a = rowOf(original, y);
    const uint8_t* b = rowOf(reconstruction, y);
    for (int32_t x = 0; x < width; ++x) {
      const double d = Luma(a, x, gray) - Luma(b, x, gray);
      errorY += d * d;
    }
    // Counts samples rather than stride bytes, so that row padding does not enter the error.
    const int32_t samples = width * (gray ? 1 : 3);
    for (int32_t i = 0; i < samples; ++i) {
      const double d = static_cast<double>(a[i]) - b[i];
      errorRgb += d * d;
    }
  }
  Fidelity f;
  const double pixels = static_cast<double>(width) * height;
  f.psnrY = Psnr(errorY, pixels);
  f.psnrRgb = Psnr(errorRgb, pixels * (gray ? 1 : 3));

  int32_t windowW = 0, windowH = 0;
  const std::vector<int32_t> xs = WindowOrigins(width, &windowW);
  const std::vector<int32_t> ys = WindowOrigins(height, &windowH);
  // 6.5025 and 58.5225: they keep the quotient defined where both windows are black or flat.
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  const double n = static_cast<double>(windowW) * windowH;
  // Per column of the strip: sums of a, b, a^2, b^2, a b over its rows.
  std::vector<double> ya(static_cast<size_t>(width)), yb(static_cast<size_t>(width));
  std::vector<double> columns(static_cast<size_t>(width) * 5);
  double total = 0;
  for (int32_t top : ys) {
    // The buffer serves every strip, so the sums of the previous one must go first.
    std::fill(columns.begin(), columns.end(), 0.0);
    for (int32_t y = top; y < top + windowH; ++y) {
      const uint8_t* a = rowOf(original, y);
      const uint8_t* b = rowOf(reconstruction, y);
      for (int32_t x = 0; x < width; ++x) {
        const double va = Luma(a, x, gray), vb = Luma(b, x, gray);
        double* c = &columns[5 * static_cast<size_t>(x)];
        c[0] += va;
        c[1] += vb;
        c[2] += va * va;
        c[3] += vb * vb;
        c[4] += va * vb;
      }
    }
    // A full window adds up 8 column sums instead of visiting its 64 pixels again; neighbouring
    // windows share half of their columns.
    for (int32_t left : xs) {
      double s[5] = {0, 0, 0, 0, 0};
      for (int32_t x = left; x < left + windowW; ++x)
        for (int k = 0; k < 5; ++k) s[k] += columns[5 * static_cast<size_t>(x) + k];
      const double ma = s[0] / n, mb = s[1] / n;
      const double va = s[2] / n - ma * ma, vb = s[3] / n - mb * mb, cov = s[4] / n - ma * mb;
      // Equal windows give exactly the same numerator and denominator, so 1. Flat windows of 100
      // and 110 have no variance, which leaves 22006.5 / 22106.5, about 0.9955.
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
    }
  }
  f.ssimY = total / (static_cast<double>(xs.size()) * static_cast<double>(ys.size()));
  return f;
}

namespace {

std::string Number(double v, const char* format, bool json) {
  // JSON has no literal for infinity, so the PSNR of identical images becomes null there.
  if (std::isinf(v)) return json ? "null" : "inf";
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}


}  // namespace

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string FormatReport(const ReportData& d, bool json) {
  using namespace omb_stats;
  const std::string original = OriginalSizeText(d.originalBytes);
  const std::string compressed = CompressedSizeText(d.compressedBytes);
  const std::string ratio = RatioText(d.originalBytes, d.compressedBytes);
  const std::string download = DownloadTimeText(d.compressedBytes, d.modemBps);
  const Fidelity& f = d.fidelity;
  // The JSON form carries the raw numbers beside the dialog's texts and gives the fidelity figures
  // more decimals than the text form.
  if (json) {
    const std::string q = std::to_string(d.lum), c = std::to_string(d.chrom);
    return "{\"file\": " + JsonString(d.output) + ", \"width\": " + std::to_string(d.width) +
           ", \"height\": " + std::to_string(d.height) + ", \"gray\": " + (d.gray ? "true" : "false") +
           ", \"lum\": " + q + ", \"chrom\": " + c + ", \"original_bytes\": " + std::to_string(d.originalBytes) +
           ", \"compressed_bytes\": " + std::to_string(d.compressedBytes) +
           ", \"original_size\": " + JsonString(original) + ", \"compressed_size\": " + JsonString(compressed) +
           ", \"ratio\": " + JsonString(ratio) + ", \"modem_bps\": " + std::to_string(d.modemBps) +
           ", \"download_seconds\": " + std::to_string(DownloadSeconds(d.compressedBytes, d.modemBps)) +
           ", \"download_time\": " + JsonString(download) + ", \"psnr_y\": " + Number(f.psnrY, "%.4f", true) +
           ", \"psnr_rgb\": " + Number(f.psnrRgb, "%.4f", true) + ", \"ssim_y\": " + Number(f.ssimY, "%.6f", true) +
           "}\n";
  }
  return "Original image size: " + original + "\n" + "Compressed image size: " + compressed + "\n" +
         "Compression ratio: " + ratio + "\n" +
         DownloadLabelText(static_cast<int32_t>(d.modemBps)) + " " + download + "\n" + "PSNR Y: " + Number(f.psnrY, "%.2f", false) + " dB\n" +
         "PSNR RGB: " + Number(f.psnrRgb, "%.2f", false) + " dB\n" + "SSIM Y: " + Number(f.ssimY, "%.4f", false) +
         "\n";
}

}  // namespace ombjpeg
