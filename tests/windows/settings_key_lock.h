// The test programs of this build run in parallel in one Wine prefix. Every
// test that touches the package's registry key (the settings and the
// installation record, ombj::kSettingsKey) holds this named lock while it
// runs.
#pragma once

#include <windows.h>

#include "ombjplug/settings_key.h"

class SettingsKeyLock {
 public:
  SettingsKeyLock() : mutex_(CreateMutexA(nullptr, FALSE, "OmbrelSettingsKeyTestLock")) {
    if (!mutex_) return;
    const DWORD wait = WaitForSingleObject(mutex_, INFINITE);
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  ~SettingsKeyLock() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_) CloseHandle(mutex_);
  }
  SettingsKeyLock(const SettingsKeyLock&) = delete;
  SettingsKeyLock& operator=(const SettingsKeyLock&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};
