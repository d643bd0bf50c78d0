// The handle suite: handles over movable global memory, with the handles
// the host gave out kept, so that a disposal of an unknown one shows.
#include "host_session.h"

#include <cstring>

#include "host_errors.h"

namespace testhost {

// Gives the module handles over movable global memory and keeps those in use in liveHandles_.
// NewHandle adds a block there, DisposeHandle takes it out before freeing it, and the calls for
// size and contents look a handle up before they touch it. The static functions are the callbacks
// and find the session through active_.
host::Handle HostSession::NewHandle(int32_t size) {
  if (size < 0) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(size));
  if (block) liveHandles_.insert(block);
  return block;
}

host::Handle HostSession::NewHandleWith(const void* bytes, size_t size) {
  host::Handle handle = NewHandle(static_cast<int32_t>(size));
  // With size 0 there is nothing to copy, and an empty movable block cannot be locked to an
  // address.
  if (handle && size) {
    void* address = GlobalLock(static_cast<HGLOBAL>(handle));
    std::memcpy(address, bytes, size);
    GlobalUnlock(static_cast<HGLOBAL>(handle));
  }
  return handle;
}

void HostSession::DisposeHandle(host::Handle handle) {
  if (!handle) return;
  // An unknown handle, or one disposed before, is counted for PrintSummary and kept away from
  // GlobalFree.
  if (!liveHandles_.erase(handle)) {
    ++badDisposals_;
    log_ << "error: dispose of a handle the host does not know" << std::endl;
    return;
  }
  GlobalFree(static_cast<HGLOBAL>(handle));
}

std::vector<uint8_t> HostSession::HandleBytes(host::Handle handle) const {
  std::vector<uint8_t> bytes;
  if (!handle || !liveHandles_.count(handle)) return bytes;
  SIZE_T size = GlobalSize(static_cast<HGLOBAL>(handle));
  const void* address = GlobalLock(static_cast<HGLOBAL>(handle));
  // An empty block gives no address and so an empty vector, the same as an unknown handle.
  if (address) {
    bytes.assign(static_cast<const uint8_t*>(address), static_cast<const uint8_t*>(address) + size);
    GlobalUnlock(static_cast<HGLOBAL>(handle));
  }
  return bytes;
}

host::Handle HOST_API HostSession::HandleNew(int32_t size) { return active_->NewHandle(size); }

void HOST_API HostSession::HandleDispose(host::Handle handle) { active_->DisposeHandle(handle); }

int32_t HOST_API HostSession::HandleGetSize(host::Handle handle) {
  if (!handle || !active_->liveHandles_.count(handle)) return 0;
  return static_cast<int32_t>(GlobalSize(static_cast<HGLOBAL>(handle)));
}

host::Result HOST_API HostSession::HandleSetSize(host::Handle handle, int32_t size) {
  if (!handle || size < 0 || !active_->liveHandles_.count(handle)) return kHostBadRequest;
  // Bytes gained by growing are zeroed. If this fails, the old block is untouched and still
  // listed, so the caller keeps its handle and contents.
  HGLOBAL resized = GlobalReAlloc(static_cast<HGLOBAL>(handle), static_cast<SIZE_T>(size),
                                  GMEM_MOVEABLE | GMEM_ZEROINIT);
  if (!resized) return kHostNoMemory;
  if (resized != handle) {
    // A movable block keeps its handle; anything else would strand the caller.
    active_->liveHandles_.erase(handle);
    // The set has to follow the block, since the destructor frees what is listed there.
    active_->liveHandles_.insert(resized);
    active_->log_ << "error: resizing moved the handle" << std::endl;
    return kHostNoMemory;
  }
  return host::kResultOk;
}

void* HOST_API HostSession::HandleLock(host::Handle handle) {
  return handle ? GlobalLock(static_cast<HGLOBAL>(handle)) : nullptr;
}

void HOST_API HostSession::HandleUnlock(host::Handle handle) {
  if (handle) GlobalUnlock(static_cast<HGLOBAL>(handle));
}

}  // namespace testhost
