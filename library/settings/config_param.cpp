// TConfigParam: the persistent settings record. The constructor loads it
// from the registry key of the package (creating the key with the defaults on
// first use), the destructor stores it back. Every registry failure is
// silent. Also OnHelpInfo, the context help of the plug-ins' dialogs.
//
// Windows code: the registry and WinHelp are this file's whole job, so it
// calls them directly instead of through the platform layer, and the native
// build leaves it out.
//
// The key is shared: the setup program keeps the installation record
// ("AppPath") in it, which the uninstaller needs. So this code only ever
// creates the key and writes its own four values; it never deletes the key
// or any value.
#include "ombjplug/config_param.h"

#include <windows.h>

#include "ombjplug/help_ids.h"
#include "ombjplug/settings_key.h"

#include <cstring>
#include <utility>

namespace {

// The key text is shared with the setup program and the uninstaller.
using ombj::kSettingsKey;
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

// The help context of each control of the image and thumbnail pages and the
// options dialog, as pairs (control id, context) ending with 0, 0.
const DWORD kHelpContexts[] = {
    IDC_OPT_SEPARATE_QUALITY,       IDH_SEPARATE_QUALITY,
    IDC_OPT_AUTO_PREVIEW,           IDH_AUTO_PREVIEW,
    IDC_OPT_LOCK_SLIDERS,           IDH_LOCK_SLIDERS,
    IDC_OPT_DELAY,          IDH_AUTO_PREVIEW,
    IDC_OPT_MODEM_SPEED,            IDH_MODEM_SPEED,
    IDC_FIT_THUMBNAIL,          IDH_FIT_THUMBNAIL,
    IDC_THUMBNAIL_SUFFIX,       IDH_THUMBNAIL_SUFFIX,
    IDC_THUMBNAIL_SUFFIX_LABEL, IDH_THUMBNAIL_SUFFIX,
    IDC_DISCARD_ASPECT,         IDH_DISCARD_ASPECT,
    IDC_SMART_CUT,              IDH_SMART_CUT,
    IDC_SMART_CUT_POSITION,     IDH_SMART_CUT_POSITION,
    IDC_THUMB_HEIGHT,           IDH_THUMB_HEIGHT,
    IDC_THUMB_WIDTH,            IDH_THUMB_WIDTH,
    IDC_PROGRESSIVE,            IDH_PROGRESSIVE,
    IDC_CREATE_THUMBNAIL,       IDH_CREATE_THUMBNAIL,
    IDC_CHROM_EDIT,          IDH_QUALITY,
    IDC_LUM_EDIT,            IDH_QUALITY,
    IDC_SINGLE_EDIT,                IDH_QUALITY,
    IDC_SHARPEN_EDIT,                IDH_SHARPEN,
    IDC_ORIGINAL_SIZE,          IDH_ORIGINAL_SIZE,
    IDC_COMPRESSED_SIZE,        IDH_COMPRESSED_SIZE,
    IDC_RATIO,      IDH_COMPRESSION_RATIO,
    IDC_DOWNLOAD_TIME,          IDH_DOWNLOAD_TIME,
    IDC_CHROM_SLIDER,           IDH_QUALITY,
    IDC_LUM_SLIDER,             IDH_QUALITY,
    IDC_SINGLE_SLIDER,         IDH_QUALITY,
    IDC_CHROM_LABEL,            IDH_QUALITY,
    IDC_LUM_LABEL,              IDH_QUALITY,
    0,                          0,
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
  }
  // A key that cannot be created or opened keeps the defaults for this run;
  // it is never replaced, since it holds more than our settings.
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
