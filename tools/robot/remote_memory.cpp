// Memory in the driven process.
#include "remote_memory.h"

namespace robot {

// Ties a block of memory in another process to the life of one object: the constructor opens the
// process and reserves the block, the destructor gives both back, and a transfer counts only when
// whole.
RemoteMemory::RemoteMemory(HWND window, size_t size) : size_(size) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
  if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

RemoteMemory::~RemoteMemory() {
  // Freeing needs the process handle, so it comes before CloseHandle.
  if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  if (process_) CloseHandle(process_);
}

bool RemoteMemory::Write(const void* data, size_t size) {
  SIZE_T written = 0;
  return address_ && size <= size_ && WriteProcessMemory(process_, address_, data, size, &written) &&
         written == size;
}

bool RemoteMemory::Read(void* data, size_t size) const {
  SIZE_T read = 0;
  return address_ && size <= size_ && ReadProcessMemory(process_, address_, data, size, &read) && read == size;
}

}  // namespace robot
