// The pixels between host and module: advanceState for each kind (rows
// delivered to the export and filter kinds, rows taken from the format
// kind), progress, and the display routine.
#include "host_session.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "host_display.h"
#include "host_errors.h"
#include "session_log_text.h"

namespace testhost {

// Answers the module's requests for pixels. AdvanceState picks the path by the module's kind:
// DeliverExport and DeliverFilter take the rectangle and planes from their record and let
// DeliverRows point it at the samples, while TakeFormat writes samples into a buffer the module
// supplies. The buffer delivered_ is reused, so a pointer into it is good only until the next
// delivery. A request outside the document gets kHostBadRequest even when the run sets
// advanceError.
host::Result HostSession::DeliverRows(const host::Rect& rect, int16_t loPlane, int16_t hiPlane,
                                      void** data, int32_t* rowBytes) {
  *data = nullptr;
  // An empty rectangle asks for nothing: data is already null, and rowBytes keeps its old value
  // here as on the failures below.
  if (EmptyRect(rect)) return options_.advanceError;
  if (rect.top < 0 || rect.left < 0 || rect.bottom > image_.height || rect.right > image_.width ||
      loPlane < 0 || hiPlane < loPlane || hiPlane >= image_.planes) {
    return kHostBadRequest;
  }
  if (options_.advanceError != 0) return options_.advanceError;
  int planes = hiPlane - loPlane + 1;
  int width = rect.right - rect.left;
  // The whole stored document is handed out as it is, as hosts do.
  if (!image_.pixels.empty() && planes == image_.planes && width == image_.width &&
      rect.bottom - rect.top == image_.height) {
    *data = image_.pixels.data();
    *rowBytes = static_cast<int32_t>(image_.Stride());
    // The module now holds a pointer into image_ itself; the checksum in PrintSummary shows
    // whether it wrote there.
    return host::kResultOk;
  }
  // Ten pixels of three planes with a padding of 2 make rows of 10 * 3 + 2 = 32 bytes.
  int32_t stride = width * planes + options_.rowPadding;
  // Padding bytes carry a sentinel so a module that copies them shows it.
  try {
    delivered_.assign(static_cast<size_t>(stride) * (rect.bottom - rect.top), 0xCD);
  } catch (const std::exception&) {  // bad_alloc, or length_error beyond the address space
    delivered_.clear();
    return kHostNoMemory;
  }
  for (int y = rect.top; y < rect.bottom; ++y) {
    uint8_t* row = delivered_.data() + static_cast<size_t>(y - rect.top) * stride;
    for (int x = rect.left; x < rect.right; ++x) {
      for (int p = loPlane; p <= hiPlane; ++p) {
        // Planes are packed from loPlane on: for planes 1 to 2, plane 1 lands at offset 0 and
        // plane 2 at offset 1 of each two-byte pixel.
        row[(x - rect.left) * planes + (p - loPlane)] = image_.Sample(x, y, p);
      }
    }
  }
  *data = delivered_.data();
  *rowBytes = stride;
  return host::kResultOk;
}

// Times the delivery and books it to the latest entry of costs_, so that PrintSummary can tell the
// host's share from the module's. Before the first Call there is no entry and nothing is booked.
host::Result HostSession::DeliverExport() {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // The vector reuses its storage when that is large enough, so a changed capacity means that this
  // delivery allocated.
  const size_t heldBefore = delivered_.capacity();
  host::Result result =
      DeliverRows(export_.theRect, export_.loPlane, export_.hiPlane, &export_.data,
                  &export_.rowBytes);
  QueryPerformanceCounter(&end);
  if (!costs_.empty()) {
    costs_.back().deliverySeconds += static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
    // A buffer allocated in this call is the host's, not the module's.
    if (delivered_.capacity() != heldBefore)
      costs_.back().deliveryBytes = std::max(costs_.back().deliveryBytes, static_cast<SIZE_T>(delivered_.capacity()));
    SamplePrivateBytes();
  }
  log_ << "advanceState rect=" << RectText(export_.theRect) << " planes=" << export_.loPlane
       << ".." << export_.hiPlane << " rowBytes=" << export_.rowBytes << " result=" << result
       << std::endl;
  return result;
}

host::Result HostSession::DeliverFilter() {
  host::Result result = DeliverRows(filter_.inRect, filter_.inLoPlane, filter_.inHiPlane,
                                    &filter_.inData, &filter_.inRowBytes);
  log_ << "advanceState inRect=" << RectText(filter_.inRect) << " planes=" << filter_.inLoPlane
       << ".." << filter_.inHiPlane << " inRowBytes=" << filter_.inRowBytes
       << " result=" << result << std::endl;
  // Areas the module wants written back are only counted and logged; no pixel of the document
  // changes here.
  if (!EmptyRect(filter_.outRect) || !EmptyRect(filter_.maskRect)) {
    ++documentWrites_;
    log_ << "advanceState outRect=" << RectText(filter_.outRect)
         << " maskRect=" << RectText(filter_.maskRect) << " (the document would change)"
         << std::endl;
  }
  return result;
}

host::Result HostSession::TakeFormat() {
  const host::Rect& rect = format_.theRect;
  host::Result result = host::kResultOk;
  // Without a rectangle or a buffer there is nothing to copy, which is an error only when the run
  // sets advanceError.
  if (EmptyRect(rect) || !format_.data) {
    result = options_.advanceError;
  } else if (rect.top < 0 || rect.left < 0 || rect.bottom > image_.height ||
             rect.right > image_.width || format_.loPlane < 0 ||
             format_.hiPlane < format_.loPlane || format_.hiPlane >= host::kPlaneMapSize) {
    // The upper plane is held to the size of planeMap, because it indexes that array; the image's
    // own plane count is tested on the mapped values below.
    result = kHostBadRequest;
  } else if (options_.advanceError != 0) {
    result = options_.advanceError;
  } else {
    // The requested entries are all checked before any copying, and the row loop runs only while
    // result is 0, so a bad entry leaves the module's buffer untouched.
    for (int p = format_.loPlane; p <= format_.hiPlane; ++p) {
      if (format_.planeMap[p] < 0 || format_.planeMap[p] >= image_.planes) {
        result = kHostBadRequest;
      }
    }
    auto* base = static_cast<uint8_t*>(format_.data);
    for (int y = rect.top; result == 0 && y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        // The record's own strides place each sample. With planeMap 2, 1, 0, planeBytes 1 and
        // colBytes 3, an RGB document arrives as blue, green, red.
        uint8_t* pixel = base + static_cast<ptrdiff_t>(y - rect.top) * format_.rowBytes +
                         static_cast<ptrdiff_t>(x - rect.left) * format_.colBytes;
        for (int p = format_.loPlane; p <= format_.hiPlane; ++p) {
          pixel[(p - format_.loPlane) * format_.planeBytes] = image_.Sample(x, y, format_.planeMap[p]);
        }
      }
    }
  }
  log_ << "advanceState rect=" << RectText(rect) << " planes=" << format_.loPlane << ".."
       << format_.hiPlane << " rowBytes=" << format_.rowBytes << " colBytes=" << format_.colBytes
       << " planeMap=" << format_.planeMap[0] << ',' << format_.planeMap[1] << ','
       << format_.planeMap[2] << " result=" << result << std::endl;
  return result;
}

// There are no arguments: the module fills in the fields of its record before calling, and the
// host answers in the same record.
host::Result HOST_API HostSession::AdvanceState() {
  HostSession& session = *active_;
  if (session.plugin_.kind == host::kKindFilter) return session.DeliverFilter();
  if (session.plugin_.kind == host::kKindFormat) return session.TakeFormat();
  return session.DeliverExport();
}

void HOST_API HostSession::Progress(int done, int total) {
  HostSession& session = *active_;
  ++session.progressCalls_;
  // Progress arrives in the middle of the module's work, where memory may stand higher than at the
  // start or end of Call.
  session.SamplePrivateBytes();
  session.lastProgressDone_ = done;
  session.lastProgressTotal_ = total;
}

host::Result HOST_API HostSession::DisplayPixels(const host::PixelMap* source,
                                                 const host::Rect* srcRect, int32_t dstRow,
                                                 int32_t dstCol, void* platformContext) {
  HostSession& session = *active_;
  // Refused requests count too, so the log line below has to cope with a null rectangle and a null
  // map, shown as mode -1.
  ++session.displayCalls_;
  const host::Result result = DrawPixelMap(source, srcRect, dstRow, dstCol, platformContext);
  session.log_ << "displayPixels src=" << (srcRect ? RectText(*srcRect) : std::string("null"))
               << " dst=" << dstRow << ',' << dstCol
               << " mode=" << (source ? source->imageMode : -1) << " result=" << result
               << std::endl;
  return result;
}

}  // namespace testhost
