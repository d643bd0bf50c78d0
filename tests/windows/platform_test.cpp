// The Windows suite runs on Windows (under Wine). Environment checks
// (WineEnvironment.*) test no code of ours: that the system answers version
// and registry calls and that the test prefix is set up for GUI runs, so a
// failure there points at the machine, not the product. The WindowsPlatform
// cases check the build: the library is the real ombjplug.dll whose
// exceptions reach this program.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ombjplug/fault_hooks.h"
#include "ombjplug/ombjplug.h"

namespace {

HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCSTR>(address), &module);
  return module;
}

// An HKCU key of this test alone, removed before and after use.
class ScratchKey {
 public:
  ScratchKey()
      : path_("Software\\Ombrel Technologies\\PlatformTest-" + std::to_string(GetCurrentProcessId())) {
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    if (rc != ERROR_SUCCESS) key_ = nullptr;
  }
  ~ScratchKey() {
    Close();
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  HKEY get() const { return key_; }
  const std::string& path() const { return path_; }
  void Close() {
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  std::string path_;
  HKEY key_ = nullptr;
};

struct RegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

bool QueryValue(HKEY key, const char* name, RegValue* out) {
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &out->type, nullptr, &size) != ERROR_SUCCESS) return false;
  out->data.assign(size, 0xCD);
  return RegQueryValueExA(key, name, nullptr, &out->type, out->data.data(), &size) == ERROR_SUCCESS &&
         size == out->data.size();
}

// Environment check.
TEST(WineEnvironment, VersionIsAnNtSystem) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(GetVersionExA(&info));
#pragma GCC diagnostic pop
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_GE(info.dwMajorVersion, 5u);
  using WineVersion = const char*(CDECL*)();
  // Through void(*)(): the generic function pointer type, cast without a warning.
  auto wine_version = reinterpret_cast<WineVersion>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")));
  RecordProperty("windows", std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) +
                                " build " + std::to_string(info.dwBuildNumber));
  if (wine_version) RecordProperty("wine", wine_version());
}

// Environment check: the registry the settings tests rely on.
TEST(WineEnvironment, RegistryValuesRoundTripInAScratchKey) {
  std::string path;
  {
    ScratchKey scratch;
    ASSERT_NE(scratch.get(), nullptr);
    path = scratch.path();

    const DWORD number = 0x12345678;
    const char text[] = "Ombrel JPEG plug-in";
    BYTE record[32];
    for (int i = 0; i < 32; ++i) record[i] = static_cast<BYTE>(0xF0 - 7 * i);
    ASSERT_EQ(RegSetValueExA(scratch.get(), "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                             sizeof number),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch.get(), "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(scratch.get(), "Record", 0, REG_BINARY, record, sizeof record), ERROR_SUCCESS);
    scratch.Close();

    // Read back through a fresh handle, so the values come from the registry.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegValue v;
    ASSERT_TRUE(QueryValue(key, "Number", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_DWORD));
    ASSERT_EQ(v.data.size(), sizeof number);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(v.data.data()), number);

    ASSERT_TRUE(QueryValue(key, "Text", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data.data())), text);

    ASSERT_TRUE(QueryValue(key, "Record", &v));
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(v.data, std::vector<BYTE>(record, record + sizeof record));

    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 3u);
    EXPECT_NE(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
}

// Environment check: GUI tests rely on the test prefix letting Wine leave
// windows unmanaged (closing windows stall without a window manager otherwise).
TEST(WineEnvironment, TestPrefixHasUnmanagedX11Windows) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegValue v;
  ASSERT_TRUE(QueryValue(key, "Managed", &v));
  RegCloseKey(key);
  EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data.data())), "N");
}

TEST(WindowsPlatform, LibraryIsTheSharedDllWithTheSharedUnwinder) {
  HMODULE dll = GetModuleHandleA("ombjplug.dll");
  ASSERT_NE(dll, nullptr);
  EXPECT_NE(dll, GetModuleHandleA(nullptr));
  EXPECT_EQ(ModuleOf(reinterpret_cast<const void*>(&ombj::ThrowError)), dll);
  EXPECT_EQ(ModuleOf(reinterpret_cast<const void*>(&CreateDIB)), dll);
  // Exceptions cross modules only when both sides unwind through one libgcc.
  EXPECT_NE(GetModuleHandleA("libgcc_s_dw2-1.dll"), nullptr);
  EXPECT_NE(GetModuleHandleA("libstdc++-6.dll"), nullptr);
}

// A stream of this program that accepts only part of each write.
class HalfWriteStream : public TOmbrelStream {
 public:
  int32_t Write(const void*, int32_t count) override { return count / 2; }
};

// Each case throws inside ombjplug.dll and is caught here by type and code.
TEST(WindowsPlatform, LibraryExceptionsAreCaughtInTheProgram) {
  try {
    TOmbrelDib dib(nullptr, nullptr);
    FAIL() << "no exception for a null BITMAPINFO";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, ombj::kErrNoMemory);
  }

  // Raised as TStreamError 2003 deeper in the library, translated there.
  try {
    TImageIO io("no-such-folder-for-platform-test\\in.jpg", TIOBase::omRead);
    FAIL() << "no exception for a missing file";
  } catch (const TOBError& e) {
    EXPECT_EQ(e.code, ombj::kErrOpenFailed);
  }

  // The library calls back into this program's stream, then throws.
  HalfWriteStream stream;
  const char bytes[8] = {};
  try {
    stream.WriteBuffer(bytes, sizeof bytes);
    FAIL() << "no exception for a short write";
  } catch (const TStreamError& e) {
    EXPECT_EQ(e.code, ombj::kStreamShortWrite);
  }

  try {
    ombj::ThrowError(ombj::kErrCancelled);
    FAIL() << "ThrowError returned";
  } catch (const TOBError& e) {
    EXPECT_EQ(static_cast<int>(e), ombj::kErrCancelled);
  }
}

}  // namespace

// The simulated full disk a test host injects into the library it loaded:
// a write that does not fit is cut short, every later one refused, and the
// file holds exactly what fitted.
TEST(WindowsPlatform, InjectedFullDiskCutsWritesShort) {
  char folder[MAX_PATH] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string path = std::string(folder) + "omb-full-disk-" + std::to_string(GetCurrentProcessId());
  {
    TFileStream stream(path.c_str(), TFileStream::kCreate | TFileStream::kWrite);
    OmbjFailFileWritesAfter(5);
    EXPECT_EQ(stream.Write("abc", 3), 3);
    EXPECT_EQ(stream.Write("defg", 4), 2);
    EXPECT_EQ(stream.Write("h", 1), -1);
    OmbjFailFileWritesAfter(-1);
    EXPECT_EQ(stream.Write("ij", 2), 2);
  }
  char bytes[16] = {};
  {
    TFileStream check(path.c_str(), TFileStream::kRead);
    EXPECT_EQ(check.Read(bytes, sizeof bytes), 7);
  }
  EXPECT_EQ(std::string(bytes), "abcdeij");
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}
