// TConfigParam: the persistent settings record. The constructor loads it
// from the registry key of the package (creating the key with the defaults on
// first use), the destructor stores it back. Every registry failure is
// silent. Also OnHelpInfo, the context help of the plug-ins' dialogs.
#include "ombjplug/config_param.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace {

// The key text is shared with the setup program and the uninstaller.
constexpr char kSettingsKey[] = "software\\Ombrel Technologies\\Ombrel JPEG plug-in\\2.1";
constexpr char kOptionsValue[] = "Plugin options";
constexpr char kImageValue[] = "Image parameters";
constexpr char kThumbnailValue[] = "Thumbnail parameters";
constexpr char kSuffixValue[] = "Thumbnail name expansion";
constexpr DWORD kOptionsSize = 20;

static_assert(offsetof(TConfigParam, thumbParams) == 32, "layout");
static_assert(offsetof(TConfigParam, thumbnailSuffix) == 64, "layout");
static_assert(offsetof(TConfigParam, previewDelay) == 264, "layout");
static_assert(offsetof(TConfigParam, reservedOptions) + 3 - offsetof(TConfigParam, previewDelay) == kOptionsSize,
              "the options are stored as one 20-byte block");

// An open registry key, closed when the scope ends.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY* Receive() {
    Close();
    return &key_;
  }
  operator HKEY() const { return key_; }

 private:
  void Close() {
    if (key_) RegCloseKey(std::exchange(key_, nullptr));
  }
  HKEY key_ = nullptr;
};

bool CreateSettingsKey(RegistryKey& key, DWORD* disposition) {
  return RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, key.Receive(), disposition) == ERROR_SUCCESS;
}

// Reads a value of at most `size` bytes over the first bytes of `field`,
// whatever its stored type. A missing or larger value leaves the field as it
// was; the query goes through a scratch buffer because a failed query may
// leave partial data behind. Returns the number of bytes read.
DWORD QueryInto(HKEY key, const char* name, void* field, DWORD size) {
  BYTE scratch[256];
  DWORD length = size;
  if (RegQueryValueExA(key, name, nullptr, nullptr, scratch, &length) != ERROR_SUCCESS) return 0;
  std::memcpy(field, scratch, length);
  return length;
}

void SetBinary(HKEY key, const char* name, const void* data, DWORD size) {
  RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

TWriteInfo DefaultWriteInfo() {
  TWriteInfo info{};
  info.version = 1;
  info.thumbWidth = 100;
  info.thumbHeight = 100;
  return info;
}

// Help context numbers of the controls of the image and thumbnail pages and
// the options dialog, as pairs (control id, context) ending with 0, 0.
const DWORD kHelpContexts[] = {
    1057, 118,  // "Separate quality settings"
    1055, 120,  // "Auto preview"
    1000, 119,  // "Lock image && thumbnail sliders"
    1056, 120,  // preview delay box
    1059, 121,  // modem speed list
    1082, 110,  // "Fit to thumbnail size"
    1031, 101,  // thumbnail name expansion box
    1073, 101,  // "Thumbnail name expansion:" label
    1083, 111,  // "Discard aspect ratio"
    1084, 112,  // "Smart cut"
    1085, 113,  // smart-cut position slider
    1029, 105,  // thumbnail height box
    1028, 104,  // thumbnail width box
    1030, 114,  // "Progressive"
    1017, 115,  // "Create thumbnail"
    1011, 100,  // chrominance quality box
    1010, 100,  // luminance quality box
    1065, 100,  // single quality box
    1079, 117,  // sharpen box
    1022, 106,  // original image size
    1023, 107,  // compressed image size
    1024, 108,  // compression ratio
    1052, 109,  // download time
    1002, 100,  // chrominance slider
    1003, 100,  // luminance slider
    1064, 100,  // single quality slider
    1037, 100,  // "Chrominance" label
    1062, 100,  // "Luminance" label
    0, 0,
};

}  // namespace

TConfigParam::TConfigParam()
    : imageParams(DefaultWriteInfo()),
      thumbParams(imageParams),
      thumbnailSuffix{"_thumbnail"},
      previewDelay(1500),
      modemSpeed(33600),
      smartCutPosition(50),
      fitThumbnail(0),
      smartCut(0),
      autoPreview(1),
      separateQuality(0),
      lockSliders(1),
      reservedOptions{} {
  RestoreConfig();
}

TConfigParam::~TConfigParam() { SaveConfig(); }

TConfigParam& TConfigParam::operator=(const TConfigParam& other) = default;

void TConfigParam::RestoreConfig() {
  RegistryKey key;
  DWORD disposition = 0;
  if (CreateSettingsKey(key, &disposition)) {
    if (disposition == REG_CREATED_NEW_KEY) {
      WriteValue(key);
    } else {
      ReadValue(key);
    }
    return;
  }
  // A key that cannot be opened is replaced by a fresh one with the defaults.
  if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey) == ERROR_SUCCESS && CreateSettingsKey(key, &disposition))
    WriteValue(key);
}

void TConfigParam::SaveConfig() {
  RegistryKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, key.Receive()) == ERROR_SUCCESS)
    WriteValue(key);
}

void TConfigParam::ReadValue(HKEY key) {
  QueryInto(key, kOptionsValue, &previewDelay, kOptionsSize);
  QueryInto(key, kImageValue, &imageParams, sizeof imageParams);
  QueryInto(key, kThumbnailValue, &thumbParams, sizeof thumbParams);
  // A stored text need not end with a NUL; it is cut where the stored data
  // ends, and never runs past the field.
  const DWORD length = QueryInto(key, kSuffixValue, thumbnailSuffix, sizeof thumbnailSuffix);
  if (length > 0) thumbnailSuffix[length < sizeof thumbnailSuffix ? length : sizeof thumbnailSuffix - 1] = '\0';
}

void TConfigParam::WriteValue(HKEY key) {
  SetBinary(key, kOptionsValue, &previewDelay, kOptionsSize);
  SetBinary(key, kImageValue, &imageParams, sizeof imageParams);
  SetBinary(key, kThumbnailValue, &thumbParams, sizeof thumbParams);
  // The whole field, bytes after the terminating NUL included.
  RegSetValueExA(key, kSuffixValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(thumbnailSuffix),
                 sizeof thumbnailSuffix);
}

BOOL OnHelpInfo(HELPINFO* info) {
  if (!info) return FALSE;
  return WinHelpA(static_cast<HWND>(info->hItemHandle), "Ombrel.hlp", HELP_WM_HELP,
                  reinterpret_cast<ULONG_PTR>(kHelpContexts));
}
