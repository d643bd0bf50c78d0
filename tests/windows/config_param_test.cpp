// The settings store against Wine's real registry: first use, reading
// stored values of every length, storing on destruction, a key that has gone
// away, and the context-help entry point.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "ombjplug/config_param.h"
#include "settings_key_lock.h"

namespace {

// Checks TConfigParam from the outside: tests seed or read raw registry bytes and compare them
// with the fields of a live object. ReadStored, Store, KeyExists and DeleteKey go to the registry
// directly, so loading and storing are judged separately and not only against each other. The
// constructor loads and the destructor stores, so where an object sits in a block decides when the
// key changes; many tests close a block just to trigger the write. The fixture holds a lock,
// begins with no key and removes it at the end.
const char* const kKey = ombj::kSettingsKey;

// present separates a value that is missing from one that is stored with no bytes; both leave data
// empty.
struct StoredValue {
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// A missing key and a missing value both come back with present false, so a caller that must tell
// them apart asks KeyExists as well.
StoredValue ReadStored(const char* name) {
  StoredValue v;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  // With no buffer the query reports only type and length; the second query then fills a buffer of
  // exactly that length.
  if (RegQueryValueExA(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    v.present = RegQueryValueExA(key, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return v;
}

// ASSERT_EQ needs a function returning void, and its failure leaves only Store, not the test that
// called it. RegCreateKeyExA opens the key or creates it, so a test can seed values before the
// first TConfigParam exists.
void Store(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

bool KeyExists() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The result is ignored because the key is often absent already; SetUp checks the outcome with
// KeyExists instead. Deleting the key takes its values along.
void DeleteKey() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey); }

// The parents go too unless something else lives in them (RegDeleteKey
// leaves a key that has subkeys).
std::string ParentOf(const std::string& key) { return key.substr(0, key.rfind('\\')); }

// Goes from the deepest key upwards, since a parent can only be deleted once its child is gone:
// for A\B\C the order is A\B\C, A\B, A.
void DeleteKeyAndEmptyParents() {
  DeleteKey();
  const std::string versions = ParentOf(kKey);  // the product's versions
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, versions.c_str());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, ParentOf(versions).c_str());  // the company's
}

// Every test owns the key while it runs: the test programs of this build run
// in parallel in one Wine prefix, so a named mutex serialises them.
class ConfigParamTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no body runs without the lock or on
  // top of a leftover key.
  void SetUp() override {
    ASSERT_TRUE(lock_.Held());
    DeleteKey();
    ASSERT_FALSE(KeyExists());
  }
  void TearDown() override { DeleteKeyAndEmptyParents(); }

  // which names the parameter block in a failure message, as the image and thumbnail blocks share
  // these defaults.
  static void ExpectDefaultWriteInfo(const TWriteInfo& w, const char* which) {
    EXPECT_EQ(w.version, 1) << which;
    EXPECT_EQ(w.createThumbnail, 0) << which;
    EXPECT_EQ(w.thumbWidth, 100) << which;
    EXPECT_EQ(w.thumbHeight, 100) << which;
    EXPECT_EQ(w.finalWriteMark, 0) << which;
    EXPECT_EQ(w.lumQuality, 0) << which;
    EXPECT_EQ(w.chromQuality, 0) << which;
    EXPECT_EQ(w.previewWord, 0) << which;
    EXPECT_EQ(w.previewByte, 0) << which;
    EXPECT_EQ(w.scriptedFlag, 0) << which;
    EXPECT_EQ(w.progressive, 0) << which;
    EXPECT_EQ(w.sharpen, 0) << which;
  }

  // As a member it is taken before SetUp and released after TearDown, so the clean-up still
  // happens under the lock.
  SettingsKeyLock lock_;
};

TEST_F(ConfigParamTest, FirstUseCreatesTheKeyWithTheDefaults) {
  TConfigParam config;
  ASSERT_TRUE(KeyExists());

  ExpectDefaultWriteInfo(config.imageParams, "image");
  ExpectDefaultWriteInfo(config.thumbParams, "thumbnail");
  EXPECT_STREQ(config.thumbnailSuffix, "_thumbnail");
  EXPECT_EQ(config.previewDelay, 1500);
  EXPECT_EQ(config.modemSpeed, 33600);
  EXPECT_EQ(config.smartCutPosition, 50);
  EXPECT_EQ(config.fitThumbnail, 0);
  EXPECT_EQ(config.smartCut, 0);
  EXPECT_EQ(config.autoPreview, 1);
  EXPECT_EQ(config.separateQuality, 0);
  EXPECT_EQ(config.lockSliders, 1);

  // config is still alive here, so what is read now was written by the constructor and not by the
  // destructor.
  const StoredValue options = ReadStored("Plugin options");
  ASSERT_TRUE(options.present);
  EXPECT_EQ(options.type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(options.data.size(), 20u);
  // Little-endian: DC 05 is 0x05DC = 1500 for previewDelay, 40 83 is 0x8340 = 33600 for modemSpeed
  // and 32 is 50 for smartCutPosition. Five one-byte flags follow, of which two are 1, as
  // autoPreview and lockSliders are above.
  const std::vector<BYTE> expectedOptions = {0xDC, 0x05, 0x00, 0x00, 0x40, 0x83, 0x00, 0x00, 0x32,
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
  // The last 3 of the 20 bytes belong to none of the expected values and are not compared.
  EXPECT_EQ(std::vector<BYTE>(options.data.begin(), options.data.begin() + 17), expectedOptions);

  // The write parameters byte for byte: 1 at 0, 100 and 100 at 6 and 8,
  // zero fields at 4, 12..24 and 26.
  for (const char* name : {"Image parameters", "Thumbnail parameters"}) {
    const StoredValue params = ReadStored(name);
    ASSERT_TRUE(params.present) << name;
    EXPECT_EQ(params.type, static_cast<DWORD>(REG_BINARY)) << name;
    ASSERT_EQ(params.data.size(), 32u) << name;
    const std::vector<BYTE>& d = params.data;
    // The ranges leave out bytes 5, 10, 11, 25 and 28 to 31, so the test makes no demand on their
    // content.
    EXPECT_EQ(std::vector<BYTE>(d.begin(), d.begin() + 5), (std::vector<BYTE>{1, 0, 0, 0, 0})) << name;
    EXPECT_EQ(std::vector<BYTE>(d.begin() + 6, d.begin() + 10), (std::vector<BYTE>{100, 0, 100, 0})) << name;
    EXPECT_EQ(std::vector<BYTE>(d.begin() + 12, d.begin() + 25), std::vector<BYTE>(13, 0)) << name;
    EXPECT_EQ(std::vector<BYTE>(d.begin() + 26, d.begin() + 28), std::vector<BYTE>(2, 0)) << name;
  }

  const StoredValue suffix = ReadStored("Thumbnail name expansion");
  ASSERT_TRUE(suffix.present);
  EXPECT_EQ(suffix.type, static_cast<DWORD>(REG_SZ));
  ASSERT_EQ(suffix.data.size(), 200u);  // the whole field
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(suffix.data.data())), "_thumbnail");
}

TEST_F(ConfigParamTest, ValuesRoundTripBetweenTwoObjects) {
  {
    // The values differ from the defaults, so a load that did nothing would show up below. They
    // reach the registry when this block ends.
    TConfigParam config;
    config.imageParams.lumQuality = 42;
    config.imageParams.chromQuality = 77;
    config.imageParams.progressive = 1;
    config.imageParams.sharpen = 60;
    config.imageParams.createThumbnail = 1;
    config.thumbParams.thumbWidth = 160;
    config.thumbParams.thumbHeight = 120;
    config.thumbParams.lumQuality = 200;
    std::strcpy(config.thumbnailSuffix, "-klein");
    config.previewDelay = 250;
    config.modemSpeed = 56000;
    config.smartCutPosition = 13;
    config.fitThumbnail = 1;
    config.smartCut = 1;
    config.autoPreview = 0;
    config.separateQuality = 1;
    config.lockSliders = 0;
  }
  TConfigParam restored;
  EXPECT_EQ(restored.imageParams.lumQuality, 42);
  EXPECT_EQ(restored.imageParams.chromQuality, 77);
  EXPECT_EQ(restored.imageParams.progressive, 1);
  EXPECT_EQ(restored.imageParams.sharpen, 60);
  EXPECT_EQ(restored.imageParams.createThumbnail, 1);
  EXPECT_EQ(restored.thumbParams.thumbWidth, 160);
  EXPECT_EQ(restored.thumbParams.thumbHeight, 120);
  EXPECT_EQ(restored.thumbParams.lumQuality, 200);
  // Left alone in the first object while the image block got 77, so a mix-up of the two blocks
  // would show here.
  EXPECT_EQ(restored.thumbParams.chromQuality, 0);
  EXPECT_STREQ(restored.thumbnailSuffix, "-klein");
  EXPECT_EQ(restored.previewDelay, 250);
  EXPECT_EQ(restored.modemSpeed, 56000);
  EXPECT_EQ(restored.smartCutPosition, 13);
  EXPECT_EQ(restored.fitThumbnail, 1);
  EXPECT_EQ(restored.smartCut, 1);
  EXPECT_EQ(restored.autoPreview, 0);
  EXPECT_EQ(restored.separateQuality, 1);
  EXPECT_EQ(restored.lockSliders, 0);
}

TEST_F(ConfigParamTest, ShortValuesReplaceOnlyTheirFirstBytesAndLongOnesAreIgnored) {
  // 10 bytes of thumbnail parameters: version, createThumbnail, width, height.
  const BYTE thumbnail[10] = {7, 0, 0, 0, 1, 0, 0x40, 0x01, 0xF0, 0x00};
  // Little-endian again: 0x40, 0x01 is 0x0140 = 320 and 0xF0, 0x00 is 240. The fields behind these
  // 10 bytes must keep their defaults.
  Store("Thumbnail parameters", REG_BINARY, thumbnail, sizeof thumbnail);
  // Larger than their fields: ignored.
  const std::string longSuffix(260, 'x');
  // 261 bytes with the NUL, against a field of 200. The default has to stay whole; a truncated
  // copy would show as a run of x.
  Store("Thumbnail name expansion", REG_SZ, longSuffix.c_str(), static_cast<DWORD>(longSuffix.size() + 1));
  const std::vector<BYTE> longOptions(24, 0x11);
  // 24 bytes against a record of 20. If they were copied after all, previewDelay would read
  // 0x11111111 instead of 1500.
  Store("Plugin options", REG_BINARY, longOptions.data(), 24);
  // The stored type does not matter.
  const BYTE image[] = {1, 0, 0, 0, 0, 0, 100, 0, 100, 0, 0, 0, 0, 0, 0, 0, 33, 0, 44, 0};
  // 20 bytes reach just past the two qualities: 33 lies at offset 16 and 44 at offset 18.
  Store("Image parameters", REG_DWORD_BIG_ENDIAN, image, sizeof image);

  TConfigParam config;
  EXPECT_EQ(config.thumbParams.version, 7);
  EXPECT_EQ(config.thumbParams.createThumbnail, 1);
  EXPECT_EQ(config.thumbParams.thumbWidth, 320);
  EXPECT_EQ(config.thumbParams.thumbHeight, 240);
  EXPECT_EQ(config.thumbParams.lumQuality, 0);
  EXPECT_EQ(config.thumbParams.progressive, 0);
  EXPECT_STREQ(config.thumbnailSuffix, "_thumbnail");
  EXPECT_EQ(config.previewDelay, 1500);
  EXPECT_EQ(config.lockSliders, 1);
  EXPECT_EQ(config.imageParams.lumQuality, 33);
  EXPECT_EQ(config.imageParams.chromQuality, 44);
}

TEST_F(ConfigParamTest, AStoredSuffixAlwaysEndsInsideTheField) {
  // stored is a std::string because its size is the exact byte count to write, with or without a
  // NUL. "abc" lands on the default "_thumbnail", so without a terminator set behind the loaded
  // bytes the result would be "abcumbnail". For 200 binary bytes the terminator takes the last
  // place and 199 remain.
  struct Case {
    const char* name;
    std::string stored;
    DWORD type;
    std::string expected;
  } cases[] = {
      {"without a NUL", "abc", REG_BINARY, "abc"},
      {"200 binary bytes", std::string(200, 'y'), REG_BINARY, std::string(199, 'y')},
      // The query adds the missing NUL, which does not fit: ignored.
      {"200 text bytes without a NUL", std::string(200, 'z'), REG_SZ, "_thumbnail"},
      {"with a NUL", std::string("_small\0", 7), REG_SZ, "_small"},
  };
  for (const Case& c : cases) {
    // The previous round's object stored its suffix when it was destroyed; each case has to start
    // from a key that holds nothing but its own value.
    DeleteKey();
    Store("Thumbnail name expansion", c.type, c.stored.data(), static_cast<DWORD>(c.stored.size()));
    TConfigParam config;
    EXPECT_EQ(std::string(config.thumbnailSuffix), c.expected) << c.name;
  }
}

TEST_F(ConfigParamTest, DestroyingStoresTheValuesEvenWhenNothingChanged) {
  { TConfigParam first; }
  HKEY key;
  // The values are removed but the key stays, which sets this apart from first use, where the
  // constructor writes the defaults itself.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  for (const char* name : {"Plugin options", "Image parameters", "Thumbnail parameters", "Thumbnail name expansion"})
    RegDeleteValueA(key, name);
  RegCloseKey(key);
  {
    TConfigParam second;  // reads nothing: the key exists but is empty
    // Proves that loading from an existing key writes nothing, so the values found after the block
    // can only come from the destructor.
    EXPECT_FALSE(ReadStored("Plugin options").present);
  }
  const StoredValue options = ReadStored("Plugin options");
  ASSERT_TRUE(options.present);
  // The low byte of the default previewDelay, 1500 = 0x05DC.
  EXPECT_EQ(options.data[0], 0xDC);
  EXPECT_TRUE(ReadStored("Image parameters").present);
  EXPECT_TRUE(ReadStored("Thumbnail parameters").present);
  EXPECT_EQ(ReadStored("Thumbnail name expansion").data.size(), 200u);
}

TEST_F(ConfigParamTest, AKeyThatCannotBeOpenedForSavingLosesTheChangesSilently) {
  {
    TConfigParam config;
    config.previewDelay = 999;
    // The object outlives its key, so the destructor at the end of the block finds nothing to
    // open.
    DeleteKey();
    ASSERT_FALSE(KeyExists());
  }
  EXPECT_FALSE(KeyExists());  // saving does not create the key
  // This is first use again: the key is created anew with the defaults and the 999 is gone.
  TConfigParam fresh;
  EXPECT_EQ(fresh.previewDelay, 1500);
}

// Gives the key a new access list (SDDL) while it lives and full access again
// at the end.
class KeyAccess {
 public:
  explicit KeyAccess(const char* sddl) { ok_ = Apply(sddl); }
  // Full access for everyone has to be back before the test reads the key again and before
  // TearDown deletes it, so the object belongs in an inner block.
  ~KeyAccess() { Apply("D:P(A;;KA;;;WD)"); }
  bool ok() const { return ok_; }

 private:
  // Opens the key with WRITE_DAC alone, so a restricting list must itself grant that right (the WD
  // among the rights); otherwise the destructor could not lift the restriction.
  static bool Apply(const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr))
      return false;
    HKEY key;
    bool ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, WRITE_DAC, &key) == ERROR_SUCCESS;
    if (ok) {
      ok = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
      RegCloseKey(key);
    }
    // The conversion allocates the descriptor and leaves it to the caller, so it is released
    // whether or not the key could be changed.
    LocalFree(descriptor);
    return ok;
  }
  bool ok_ = false;
};

// The key also holds the installation record of the setup program. A key
// that this code may read but not change (a user without write rights) must
// come through a run untouched: no deletion, no values rewritten, and the
// run works with the defaults.
TEST_F(ConfigParamTest, AKeyThatCannotBeOpenedForWritingIsLeftAsItIsAndTheDefaultsAreUsed) {
  const char appPath[] = "C:\\Plugins";
  Store("AppPath", REG_SZ, appPath, sizeof appPath);
  const BYTE options[4] = {0x09, 0x03, 0x00, 0x00};  // previewDelay 777
  Store("Plugin options", REG_BINARY, options, sizeof options);
  {
    // Read and delete, but not write: a full-access open fails.
    KeyAccess readOnly("D:P(A;;KRSDWD;;;WD)");
    ASSERT_TRUE(readOnly.ok());
    // A precondition rather than a result: if full access were still granted, the rest would prove
    // nothing about a protected key.
    HKEY probe;
    ASSERT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &probe), ERROR_SUCCESS)
        << "this system does not enforce registry access lists";
    {
      TConfigParam config;
      // Not the stored 777, although the list permits reading: a key that cannot be opened for
      // writing is not loaded from either.
      EXPECT_EQ(config.previewDelay, 1500);
      EXPECT_STREQ(config.thumbnailSuffix, "_thumbnail");
      // Gives the destructor something to store. It runs while the restriction still holds, and a
      // write that got through would show as 250 below.
      config.previewDelay = 250;
    }
  }
  ASSERT_TRUE(KeyExists());
  const StoredValue stored = ReadStored("AppPath");
  ASSERT_TRUE(stored.present);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data.data())), "C:\\Plugins");
  const StoredValue kept = ReadStored("Plugin options");
  ASSERT_TRUE(kept.present);
  // Still the 4 seeded bytes; a store would have left the full 20.
  EXPECT_EQ(kept.data, std::vector<BYTE>(options, options + 4));
  EXPECT_FALSE(ReadStored("Image parameters").present);
}

// Values of others in the key (the installation record) survive first use,
// loading and storing.
TEST_F(ConfigParamTest, OtherValuesOfTheKeySurviveLoadingAndStoring) {
  const char appPath[] = "D:\\Host\\Plug-ins ";
  // Seeding creates the key, so both objects below meet an existing one: the first finds none of
  // its own values, the second loads what the first stored.
  Store("AppPath", REG_SZ, appPath, sizeof appPath);
  { TConfigParam config; }
  { TConfigParam again; }
  const StoredValue stored = ReadStored("AppPath");
  ASSERT_TRUE(stored.present);
  EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
  // The path ends in a space, so this comparison also notices trimming.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data.data())), appPath);
}

TEST_F(ConfigParamTest, AssignmentCopiesTheWholeRecord) {
  TConfigParam a;
  // Fields from both blocks and the options move away from the defaults that b loads, so the
  // comparison cannot succeed without the assignment.
  a.imageParams.sharpen = 12;
  a.thumbParams.thumbWidth = 64;
  std::strcpy(a.thumbnailSuffix, "_t");
  a.smartCutPosition = 90;
  a.lockSliders = 0;
  TConfigParam b;
  b = a;
  // Compares raw memory, which also covers the bytes of the suffix field behind its NUL.
  EXPECT_EQ(0, std::memcmp(&b, &a, sizeof a));
}

// A null record has to be answered with false, not read.
TEST_F(ConfigParamTest, HelpWithoutARecordDoesNothing) { EXPECT_FALSE(OnHelpInfo(nullptr)); }

}  // namespace
