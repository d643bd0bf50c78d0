// Script parameters through the test host's descriptor and handle suites:
// recording order, types and widths, reading back, the special keys, the
// host's playInfo, missing suites and close results. The shell's code runs
// in this process on the export record of a host session.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "descriptor_store.h"
#include "host_session.h"
#include "shell/globals.h"
#include "shell/module.h"
#include "shell/script_params.h"

namespace {

using host::FourCC;
using testhost::DescriptorItem;
using testhost::DescriptorItems;
using testhost::HostOptions;
using testhost::HostSession;

// The bytes are taken by length, so a zero inside the text is kept and no terminator is added. The
// cases with "ab\0cd" and "xyz" depend on both.
std::vector<uint8_t> TextBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The key is a reference to five characters, four and the terminator, so a literal of another
// length does not compile. 'Tmb ' therefore has to be written with its trailing space.
DescriptorItem Integer(const char (&key)[5], int32_t value) {
  return DescriptorItem::MakeInteger(FourCC(key), value);
}
DescriptorItem Boolean(const char (&key)[5], uint8_t value) {
  return DescriptorItem::MakeBoolean(FourCC(key), value);
}
DescriptorItem Text(const char (&key)[5], const std::string& text) {
  return DescriptorItem::MakeText(FourCC(key), TextBytes(text));
}

struct Config {
  char thumbnailSuffix[shell::kThumbnailSuffixSize];
  uint8_t fitThumbnail;
  uint8_t smartCut;
  int32_t smartCutPosition;
};

// shell::globals is shared by the tests of the process, so StartHost() wipes it and ties it to a
// new session. A test that loops over cases calls StartHost() again, so that no setting of one
// case shows in the next.
class ScriptParams : public ::testing::Test {
 protected:
  void SetUp() override { StartHost(HostOptions()); }

  // The old session ends before the log is emptied, so nothing it wrote, even while ending, shows
  // up in Log() for the new one. hostWindow is forced off whatever the caller passes.
  void StartHost(HostOptions options) {
    options.hostWindow = false;
    session_.reset();
    log_.str("");
    session_ = std::make_unique<HostSession>(options, log_);
    std::memset(shell::globals, 0, sizeof(TPluginGlobals));
    shell::moduleKind = shell::ModuleKind::kExport;
    // Has to follow the memset, which would wipe the pointer. The zeroes also mean that pathHandle
    // and result start out as null and 0.
    shell::globals->hostRecord = &session_->exportRecord();
    std::memset(&config_, 0, sizeof config_);
    std::strcpy(config_.thumbnailSuffix, "_thumbnail");
    config_.smartCutPosition = 50;
  }

  // The order of the initialisers is the order of the struct's members. Two of them have the same
  // pointer type, so swapping fitThumbnail and smartCut would still compile and cross their keys.
  shell::ScriptConfigFields Fields() {
    return {config_.thumbnailSuffix, &config_.fitThumbnail, &config_.smartCut,
            &config_.smartCutPosition};
  }

  // Puts the items up as the descriptor to be played and runs the shell's reader on them. The
  // result is the reader's answer to whether the dialog is to be shown, not whether reading
  // succeeded; errors are found in shell::globals->result.
  bool Read(const DescriptorItems& items, int16_t playInfo = host::kPlayShowDialog) {
    session_->descriptorParameters().playInfo = playInfo;
    session_->SetReplay(items);
    return shell::ReadScriptParameters(Fields());
  }

  // What RecordedItems() returns is not looked at, so callers assert the number of items before
  // they use front() or back().
  DescriptorItems Write() {
    shell::WriteScriptParameters(Fields());
    DescriptorItems items;
    session_->RecordedItems(&items);
    return items;
  }

  // The handle holds a block of 4096 bytes with zeroes after the path. The copy is not checked
  // against that size, so the path must be shorter than 4096 characters to stay terminated.
  host::Handle PathHandle(const std::string& path) {
    std::vector<uint8_t> bytes(4096, 0);
    std::memcpy(bytes.data(), path.data(), path.size());
    return session_->NewHandleWith(bytes.data(), bytes.size());
  }

  std::string Log() const { return log_.str(); }

  TWriteInfo& image() { return shell::globals->imageSettings; }
  TWriteInfo& thumb() { return shell::globals->thumbSettings; }

  // Declared before session_ and so destroyed after it, because the session is handed this stream
  // and may write to it as long as it lives.
  std::ostringstream log_;
  std::unique_ptr<HostSession> session_;
  Config config_;
};

// Sets values that betray a mix-up of keys: the numbers all differ and paired booleans are
// opposite. The sizes 40000 and 65535 do not fit a signed 16-bit number, and -70000 fits no 16-bit
// number, so a conversion of the wrong width or sign shows. image.createThumbnail is left as it
// was.
void FillDistinctSettings(TWriteInfo& image, TWriteInfo& thumb, Config& config) {
  image.lumQuality = 300;
  image.chromQuality = -7;
  image.progressive = 1;
  image.sharpen = 42;
  thumb.createThumbnail = 1;
  thumb.lumQuality = 12;
  thumb.chromQuality = 13;
  thumb.progressive = 0;
  thumb.thumbWidth = 40000;
  thumb.thumbHeight = 65535;
  thumb.sharpen = -3;
  config.fitThumbnail = 1;
  config.smartCut = 0;
  config.smartCutPosition = -70000;
  std::strcpy(config.thumbnailSuffix, "_small");
}

TEST_F(ScriptParams, RecordsEveryKeyInOrderWithItsTypeAndWidth) {
  FillDistinctSettings(image(), thumb(), config_);
  image().progressive = 5;  // booleans are recorded as the byte stored
  shell::globals->pathHandle = PathHandle("C:\\out\\photo.jpg");
  // A value other than 0, so that the check at the end of the test shows that the writer sets the
  // field itself.
  session_->descriptorParameters().recordInfo = 3;

  DescriptorItems items = Write();

  struct Expected {
    host::FourCharCode key;
    host::FourCharCode type;
    int32_t value;  // integers and booleans
  };
  const Expected expected[] = {
      {FourCC("Fpin"), host::kTypeText, 0},     {FourCC("Lmnc"), host::kTypeInteger, 300},
      {FourCC("Chrm"), host::kTypeInteger, -7}, {FourCC("Prgr"), host::kTypeBoolean, 5},
      {FourCC("Shrp"), host::kTypeInteger, 42}, {FourCC("Tmb "), host::kTypeBoolean, 1},
      {FourCC("Tlum"), host::kTypeInteger, 12}, {FourCC("Tchr"), host::kTypeInteger, 13},
      {FourCC("Tprg"), host::kTypeBoolean, 0},  {FourCC("Tmbw"), host::kTypeInteger, 40000},
      {FourCC("Tmbh"), host::kTypeInteger, 65535}, {FourCC("Tshr"), host::kTypeInteger, -3},
      {FourCC("Tfit"), host::kTypeBoolean, 1},  {FourCC("Tcut"), host::kTypeBoolean, 0},
      {FourCC("Tscv"), host::kTypeInteger, -70000}, {FourCC("Texp"), host::kTypeText, 0},
  };
  // Stops the test on a wrong count, because the loop indexes expected by the number of items and
  // front() and back() need at least one.
  ASSERT_EQ(items.size(), std::size(expected)) << testhost::DescriptorToText(items);
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(testhost::FourCCText(expected[i].key));
    EXPECT_EQ(items[i].key, expected[i].key);
    EXPECT_EQ(items[i].type, expected[i].type);
    if (expected[i].type == host::kTypeInteger) {
      EXPECT_EQ(items[i].Integer(), expected[i].value);
    }
    if (expected[i].type == host::kTypeBoolean) {
      ASSERT_EQ(items[i].value.size(), 1u);
      EXPECT_EQ(items[i].value[0], expected[i].value);
    }
  }
  std::vector<uint8_t> path(4096, 0);
  std::memcpy(path.data(), "C:\\out\\photo.jpg", 16);
  EXPECT_EQ(items.front().value, path);
  // The recorded suffix is 200 bytes with zeroes after the text. Copying "_small" over
  // "_thumbnail" leaves "ail" at bytes 7 to 9 of the buffer, after the new terminator, and the
  // comparison demands that this remainder is not recorded.
  std::vector<uint8_t> suffix(200, 0);
  std::memcpy(suffix.data(), "_small", 6);
  EXPECT_EQ(items.back().value, suffix);
  EXPECT_EQ(session_->descriptorParameters().recordInfo, 0);
}

TEST_F(ScriptParams, RoundTripGivesTheSameSettings) {
  FillDistinctSettings(image(), thumb(), config_);
  shell::globals->pathHandle = PathHandle("C:\\out\\photo.jpg");
  TWriteInfo recordedImage = image();
  TWriteInfo recordedThumb = thumb();
  Config recordedConfig = config_;
  DescriptorItems recording = Write();
  ASSERT_EQ(recording.size(), 16u);

  // Another run starts from other stored settings.
  std::memset(shell::globals, 0, sizeof(TPluginGlobals));
  // The memset took the host record with it; without this line the reader would have no host to
  // read from.
  shell::globals->hostRecord = &session_->exportRecord();
  std::memset(&config_, 0, sizeof config_);
  std::strcpy(config_.thumbnailSuffix, "_stored");
  EXPECT_TRUE(Read(recording));

  // Reading copies 'Tmb ' into the image record and marks a record whose
  // progressive flag was read as false.
  recordedImage.createThumbnail = recordedThumb.createThumbnail;
  // thumb().progressive is 0 and image().progressive is 1, so the mark is expected in the
  // thumbnail record alone.
  recordedThumb.scriptedFlag = 1;
  // Comparing whole records also covers fields that no key carries. They are 0 on both sides,
  // since the globals were zeroed before the recording as well as before the reading.
  EXPECT_EQ(std::memcmp(&image(), &recordedImage, sizeof(TWriteInfo)), 0);
  EXPECT_EQ(std::memcmp(&thumb(), &recordedThumb, sizeof(TWriteInfo)), 0);
  EXPECT_STREQ(config_.thumbnailSuffix, recordedConfig.thumbnailSuffix);
  EXPECT_EQ(config_.fitThumbnail, recordedConfig.fitThumbnail);
  EXPECT_EQ(config_.smartCut, recordedConfig.smartCut);
  EXPECT_EQ(config_.smartCutPosition, recordedConfig.smartCutPosition);
  ASSERT_NE(shell::globals->pathHandle, nullptr);
  EXPECT_EQ(session_->HandleBytes(shell::globals->pathHandle), recording.front().value);
  // Reading disposes of the played descriptor and clears the field, so the host is not left with a
  // handle that is gone.
  EXPECT_EQ(session_->descriptorParameters().descriptor, nullptr);
  EXPECT_EQ(session_->badDisposals(), 0);
}

struct ReadCase {
  const char* name;
  DescriptorItems items;
  std::function<void(TWriteInfo& image, TWriteInfo& thumb, Config& config)> prepare;
  std::function<void(const TWriteInfo& image, const TWriteInfo& thumb, const Config& config)> check;
};

void NoPreparation(TWriteInfo&, TWriteInfo&, Config&) {}

TEST_F(ScriptParams, SingleKeysAsTheyAreRead) {
  const std::string longText(300, 'x');
  // The expected numbers below follow from keeping 16 bits: 70000 - 65536 = 4464, 0x18000 leaves
  // 0x8000, which is -32768 in a signed field, and -1 becomes 65535 in the unsigned thumbnail
  // height. The smart cut value keeps its 32 bits, so -70000 survives.
  const std::vector<ReadCase> cases = {
      {"luminance keeps the low 16 bits", {Integer("Lmnc", 70000)}, NoPreparation,
       [](auto& image, auto&, auto&) { EXPECT_EQ(image.lumQuality, 4464); }},
      {"luminance -1", {Integer("Lmnc", -1)}, NoPreparation,
       [](auto& image, auto&, auto&) { EXPECT_EQ(image.lumQuality, -1); }},
      {"chrominance 0x18000", {Integer("Chrm", 0x18000)}, NoPreparation,
       [](auto& image, auto&, auto&) { EXPECT_EQ(image.chromQuality, -32768); }},
      {"thumbnail width keeps the low 16 bits", {Integer("Tmbw", 70000)}, NoPreparation,
       [](auto&, auto& thumb, auto&) { EXPECT_EQ(thumb.thumbWidth, 4464); }},
      {"thumbnail height -1", {Integer("Tmbh", -1)}, NoPreparation,
       [](auto&, auto& thumb, auto&) { EXPECT_EQ(thumb.thumbHeight, 65535); }},
      {"smart cut value whole", {Integer("Tscv", -70000)}, NoPreparation,
       [](auto&, auto&, auto& config) { EXPECT_EQ(config.smartCutPosition, -70000); }},
      {"progressive false marks the record", {Boolean("Prgr", 0)},
       [](auto& image, auto&, auto&) { image.progressive = 1; },
       [](auto& image, auto& thumb, auto&) {
         // A false read from 'Prgr' both clears progressive and sets scriptedFlag, and only in the
         // record the key belongs to. A true one, as in the next case, leaves the flag alone.
         EXPECT_EQ(image.progressive, 0);
         EXPECT_EQ(image.scriptedFlag, 1);
         EXPECT_EQ(thumb.scriptedFlag, 0);
       }},
      {"progressive true", {Boolean("Prgr", 9)}, NoPreparation,
       [](auto& image, auto&, auto&) {
         EXPECT_EQ(image.progressive, 1);
         EXPECT_EQ(image.scriptedFlag, 0);
       }},
      {"thumbnail progressive false marks the thumbnail record", {Boolean("Tprg", 0)},
       NoPreparation,
       [](auto& image, auto& thumb, auto&) {
         EXPECT_EQ(thumb.scriptedFlag, 1);
         EXPECT_EQ(image.scriptedFlag, 0);
       }},
      {"thumbnail true turns both records on", {Boolean("Tmb ", 1)}, NoPreparation,
       [](auto& image, auto& thumb, auto&) {
         EXPECT_EQ(thumb.createThumbnail, 1);
         EXPECT_EQ(image.createThumbnail, 1);
       }},
      {"thumbnail false turns both records off", {Boolean("Tmb ", 0)},
       [](auto& image, auto& thumb, auto&) { image.createThumbnail = thumb.createThumbnail = 1; },
       [](auto& image, auto& thumb, auto&) {
         EXPECT_EQ(thumb.createThumbnail, 0);
         EXPECT_EQ(image.createThumbnail, 0);
       }},
      {"booleans read as 1 or 0", {Boolean("Tfit", 7), Boolean("Tcut", 0)},
       [](auto&, auto&, auto& config) { config.smartCut = 1; },
       [](auto&, auto&, auto& config) {
         EXPECT_EQ(config.fitThumbnail, 1);
         EXPECT_EQ(config.smartCut, 0);
       }},
      {"expansion cut to 199 characters", {Text("Texp", longText)}, NoPreparation,
       [longText](auto&, auto&, auto& config) {
         // 199 of the 300 characters fit, as the last of the 200 bytes is needed for the
         // terminator.
         EXPECT_EQ(std::string(config.thumbnailSuffix), longText.substr(0, 199));
       }},
      {"expansion up to its first zero", {Text("Texp", std::string("ab\0cd", 5))},
       NoPreparation,
       [](auto&, auto&, auto& config) { EXPECT_STREQ(config.thumbnailSuffix, "ab"); }},
      {"expansion without a terminator", {Text("Texp", "xyz")}, NoPreparation,
       [](auto&, auto&, auto& config) { EXPECT_STREQ(config.thumbnailSuffix, "xyz"); }},
      {"empty expansion", {Text("Texp", "")}, NoPreparation,
       [](auto&, auto&, auto& config) { EXPECT_STREQ(config.thumbnailSuffix, ""); }},
      {"a recording without the expansion keeps the stored one", {Integer("Lmnc", 3)},
       NoPreparation,
       [](auto& image, auto&, auto& config) {
         EXPECT_STREQ(config.thumbnailSuffix, "_thumbnail");
         EXPECT_EQ(image.lumQuality, 3);
       }},
      {"unknown keys and keys of another type are skipped",
       {Integer("Zzzz", 5), Boolean("Lmnc", 1), Integer("Prgr", 0), Integer("Texp", 1),
        Text("Shrp", "9")},
       [](auto& image, auto&, auto&) {
         image.lumQuality = 11;
         image.progressive = 1;
         image.sharpen = 22;
       },
       [](auto& image, auto&, auto& config) {
         // An item counts only if key and type both match. The boolean under 'Lmnc' and the
         // integer under 'Prgr' would otherwise set lumQuality to 1 and clear progressive.
         EXPECT_EQ(image.lumQuality, 11);
         EXPECT_EQ(image.progressive, 1);
         EXPECT_EQ(image.scriptedFlag, 0);
         EXPECT_EQ(image.sharpen, 22);
         EXPECT_STREQ(config.thumbnailSuffix, "_thumbnail");
       }},
  };
  for (const ReadCase& test : cases) {
    SCOPED_TRACE(test.name);
    StartHost(HostOptions());
    test.prepare(image(), thumb(), config_);
    Read(test.items);
    test.check(image(), thumb(), config_);
    EXPECT_EQ(shell::globals->result, 0);
    EXPECT_EQ(session_->badDisposals(), 0);
    // Holds because no case plays an 'Fpin': the handle of a path stays alive in
    // shell::globals->pathHandle after reading.
    EXPECT_EQ(session_->liveHandles(), 0) << "descriptor and text handles disposed";
  }
}

// A host whose get-key procedure never says the descriptor has ended: it
// hands out the keys of a pattern for as long as it is asked (up to a
// safety limit that ends a read which would otherwise hang the test).
struct EndlessKeys {
  static constexpr int kSafetyLimit = 100000;
  // The suite's procedures are plain function pointers without room for a context, so their state
  // is static. The test has to set it anew before every read.
  static inline std::vector<host::FourCharCode> pattern;
  static inline int calls = 0;
  static inline int integersRead = 0;

  // pattern must not be empty, as its size is the divisor. With two keys the calls hand out the
  // first, the second, the first again and so on.
  static uint8_t HOST_API GetKey(host::ReadDescriptorToken, host::FourCharCode* key,
                                 host::FourCharCode* type, int32_t* flags) {
    if (calls >= kSafetyLimit) return 0;
    *key = pattern[calls++ % pattern.size()];
    *type = host::kTypeInteger;
    *flags = 0;
    return 1;
  }
  // Successive reads give 40, 41, 42 and so on. The value a field ends up with therefore tells
  // which read filled it: 'Lmnc' read twice in a row would leave 41.
  static host::Result HOST_API GetInteger(host::ReadDescriptorToken, int32_t* value) {
    *value = 40 + integersRead++;
    return host::kResultOk;
  }
};

// The reader has two ways to stop by itself. A key it has met before, its own or a foreign one,
// ends the reading: 20 foreign keys and 'Lmnc' make 21 calls, and the 22nd brings back the first
// foreign key. If no key repeats, it stops at the call after kMaxScriptKeys.
TEST_F(ScriptParams, ReadingEndsWhenTheHostNeverStopsHandingOutKeys) {
  auto foreignKeys = [](int count) {
    std::vector<host::FourCharCode> keys;
    for (int i = 0; i < count; ++i) keys.push_back(FourCC("Zz00") + static_cast<uint32_t>(i));
    return keys;
  };
  std::vector<host::FourCharCode> foreignThenOurs = foreignKeys(20);
  foreignThenOurs.push_back(FourCC("Lmnc"));
  const struct {
    const char* name;
    std::vector<host::FourCharCode> pattern;
    int calls;            // get-key calls the read makes
    int16_t lumQuality;   // what 'Lmnc' leaves: 40 when read once, 5 unread
  } cases[] = {
      {"the same key again and again", {FourCC("Lmnc")}, 2, 40},
      {"two keys taking turns", {FourCC("Lmnc"), FourCC("Chrm")}, 3, 40},
      {"20 keys of others, then ours, over and over", foreignThenOurs, 22, 40},
      {"ever new keys of others", foreignKeys(1000), shell::kMaxScriptKeys + 1, 5},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StartHost(HostOptions());
    session_->SetReplay({Integer("Lmnc", 1)});  // opens a real token
    host::ReadDescriptorProcs& procs = *session_->descriptorParameters().readDescriptorProcs;
    procs.getKeyProc = EndlessKeys::GetKey;
    procs.getIntegerProc = EndlessKeys::GetInteger;
    EndlessKeys::pattern = test.pattern;
    EndlessKeys::calls = 0;
    EndlessKeys::integersRead = 0;
    image().lumQuality = 5;

    EXPECT_TRUE(shell::ReadScriptParameters(Fields()));

    EXPECT_EQ(EndlessKeys::calls, test.calls);
    EXPECT_EQ(image().lumQuality, test.lumQuality);
    EXPECT_EQ(session_->descriptorParameters().descriptor, nullptr) << "closed and disposed";
  }
}

// The answer follows from playInfo alone: kPlayShowDialog gives true, the other two values false,
// with a descriptor or without one.
TEST_F(ScriptParams, PlayInfoDecidesOnTheDialog) {
  const struct {
    int16_t playInfo;
    bool showDialog;
  } cases[] = {{host::kPlayWithoutDialog, false}, {host::kPlayShowDialog, true},
               {host::kPlaySilent, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.playInfo);
    StartHost(HostOptions());
    EXPECT_EQ(Read({Integer("Lmnc", 1)}, test.playInfo), test.showDialog);
    // Also when there is nothing to play.
    session_->descriptorParameters().descriptor = nullptr;
    EXPECT_EQ(shell::ReadScriptParameters(Fields()), test.showDialog);
  }
}

// The reader clears a leftover path even when there is no descriptor, so a run cannot pick up the
// path of an earlier one. The value is no real handle and may only be overwritten, not disposed of
// or followed.
TEST_F(ScriptParams, ReadingStartsWithoutAPath) {
  shell::globals->pathHandle = reinterpret_cast<host::Handle>(0x1234);
  session_->descriptorParameters().descriptor = nullptr;
  shell::ReadScriptParameters(Fields());
  EXPECT_EQ(shell::globals->pathHandle, nullptr);
}

// options shapes the host before it starts, damage alters the running session after the replay has
// been set up. A case uses one and leaves the other empty.
struct MissingSuitesCase {
  const char* name;
  std::function<void(HostOptions&)> options;
  std::function<void(HostSession&)> damage;
};

// The read and write suites are judged together: with a fault in just one of them, such as 15
// write procedures, neither reading nor recording takes place.
TEST_F(ScriptParams, WithoutUsableDescriptorSuitesNothingIsReadOrRecorded) {
  const std::vector<MissingSuitesCase> cases = {
      {"no descriptor parameters", [](HostOptions& o) { o.descriptorSuites = false; },
       [](HostSession&) {}},
      {"parameters version 1", [](HostOptions& o) { o.descriptorVersion = 1; },
       [](HostSession&) {}},
      {"17 read procedures", [](HostOptions& o) { o.readProcCount = 17; }, [](HostSession&) {}},
      {"15 write procedures", [](HostOptions& o) { o.writeProcCount = 15; }, [](HostSession&) {}},
      {"no read suite", [](HostOptions&) {},
       [](HostSession& s) { s.descriptorParameters().readDescriptorProcs = nullptr; }},
      {"no write suite", [](HostOptions&) {},
       [](HostSession& s) { s.descriptorParameters().writeDescriptorProcs = nullptr; }},
      {"read suite version -1", [](HostOptions&) {},
       [](HostSession& s) { s.descriptorParameters().readDescriptorProcs->version = -1; }},
      {"a procedure missing", [](HostOptions&) {},
       [](HostSession& s) { s.descriptorParameters().readDescriptorProcs->getTextProc = nullptr; }},
  };
  for (const MissingSuitesCase& test : cases) {
    SCOPED_TRACE(test.name);
    HostOptions options;
    test.options(options);
    StartHost(options);
    session_->SetReplay({Integer("Lmnc", 70), Text("Texp", "_played")});
    host::Handle replay = session_->descriptorParameters().descriptor;
    test.damage(*session_);
    image().lumQuality = 5;

    EXPECT_TRUE(shell::ReadScriptParameters(Fields()));
    EXPECT_EQ(image().lumQuality, 5);
    EXPECT_STREQ(config_.thumbnailSuffix, "_thumbnail");

    shell::WriteScriptParameters(Fields());
    EXPECT_EQ(session_->descriptorParameters().descriptor, replay);
    // Unchanged settings alone would not prove this; the host's log shows that the suites were not
    // even opened.
    EXPECT_EQ(Log().find("openReadDescriptor"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("openWriteDescriptor"), std::string::npos) << Log();
  }
}

// kResultDescriptorIncomplete counts as success, while another nonzero result such as -1708 is
// passed on in shell::globals->result. In both cases the values read are kept and the descriptor
// is disposed of.
TEST_F(ScriptParams, CloseResultsOtherThanIncompleteBecomeTheCallsResult) {
  const struct {
    int16_t closeResult;
    int16_t expected;
  } cases[] = {{0, 0}, {host::kResultDescriptorIncomplete, 0}, {-1708, -1708}, {-1, -1}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.closeResult);
    HostOptions options;
    options.readCloseResult = test.closeResult;
    StartHost(options);
    Read({Integer("Lmnc", 70)});
    EXPECT_EQ(shell::globals->result, test.expected);
    EXPECT_EQ(image().lumQuality, 70) << "the run goes on with what was read";
    EXPECT_EQ(session_->descriptorParameters().descriptor, nullptr);
    EXPECT_EQ(session_->liveHandles(), 0);
  }
}

TEST_F(ScriptParams, HandleSuiteWithoutLockingFallsBackToGlobalMemory) {
  HostOptions options;
  // Four procedures leave out the suite's lock, so the text's bytes have to be reached by another
  // route, both when reading and when recording.
  options.handleProcCount = 4;
  StartHost(options);
  Read({Text("Texp", "_locked_by_the_system")});
  EXPECT_STREQ(config_.thumbnailSuffix, "_locked_by_the_system");

  DescriptorItems items = Write();
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back().key, FourCC("Texp"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(items.back().value.data())),
            "_locked_by_the_system");
}

TEST_F(ScriptParams, WithoutAHandleSuiteTheExpansionIsNeitherReadNorRecorded) {
  HostOptions options;
  options.handleProcCount = 0;
  StartHost(options);
  // The text is passed over without ending the reading: 'Tlum' after it still arrives.
  Read({Text("Texp", "_played"), Integer("Tlum", 8)});
  EXPECT_STREQ(config_.thumbnailSuffix, "_thumbnail");
  EXPECT_EQ(thumb().lumQuality, 8);

  // The path already lies in a handle and can be recorded as it is. The 15 items are the full 16
  // without 'Texp', which makes 'Tscv' the last.
  shell::globals->pathHandle = PathHandle("C:\\out\\kept.jpg");
  DescriptorItems items = Write();
  ASSERT_EQ(items.size(), 15u) << testhost::DescriptorToText(items);
  EXPECT_EQ(items.front().key, FourCC("Fpin"));
  EXPECT_EQ(items.back().key, FourCC("Tscv"));
}

// StartHost() leaves pathHandle null, and the writer then omits 'Fpin' instead of recording an
// empty path: 15 items, beginning with 'Lmnc'.
TEST_F(ScriptParams, RecordingWithoutAPathHasNoPathKey) {
  DescriptorItems items = Write();
  ASSERT_EQ(items.size(), 15u);
  EXPECT_EQ(items.front().key, FourCC("Lmnc"));
}

// The replay is not read here, so the writer itself has to dispose of the old descriptor when it
// puts the new one in its place.
TEST_F(ScriptParams, RecordingReplacesTheDescriptorAndLeavesNoHandleBehind) {
  session_->SetReplay({Integer("Lmnc", 70)});
  DescriptorItems items = Write();
  EXPECT_EQ(items.size(), 15u);
  EXPECT_EQ(session_->badDisposals(), 0);
  // Only the new recording is left: the played descriptor and the
  // expansion's handle were disposed.
  EXPECT_EQ(session_->liveHandles(), 1);
}

}  // namespace
