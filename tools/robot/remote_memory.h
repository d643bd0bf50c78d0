// A block of memory in another process, for the messages whose pointers
// Wine does not carry between processes (tab items, for example): the
// robot writes the data there, sends the block's address and reads the
// answer back.
#pragma once

#include <windows.h>

#include <cstddef>

namespace robot {

class RemoteMemory {
 public:
  // Reserves size bytes in the process that owns window.
  RemoteMemory(HWND window, size_t size);
  ~RemoteMemory();
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;

  bool Valid() const { return address_ != nullptr; }
  LPARAM Address() const { return reinterpret_cast<LPARAM>(address_); }
  bool Write(const void* data, size_t size);
  bool Read(void* data, size_t size) const;

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace robot
