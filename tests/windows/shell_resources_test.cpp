// The built modules' resources read back with FindResourceEx: the PiPL and
// AETE bytes against dumps this file builds field by field (the layouts are
// spelled out in the dump functions below), the string table, the about box
// template, and the one export ENTRYPOINT.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "shell_test_support.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Little-endian writer for the expected dumps.
class Dump {
 public:
  // Keeps the low 8 bits of the value. Like the other writers it returns the object itself, which
  // is what lets a whole layout be written as one chain.
  Dump& U8(int value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  // The low byte goes first: 16000, or 0x3E80, is written as 80 3E. U32 builds on this and writes
  // its low half first.
  Dump& U16(int value) { return U8(value & 0xFF).U8((value >> 8) & 0xFF); }
  Dump& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
  // A four-character code as a little-endian integer: its letters reversed.
  Dump& Code(const char* code) { return U8(code[3]).U8(code[2]).U8(code[1]).U8(code[0]); }
  // For four letters that the layout stores as text rather than as an integer: "JPG " stays 'J',
  // 'P', 'G', ' ', where Code would write ' ', 'G', 'P', 'J'.
  Dump& InReadingOrder(const char* code) { return U8(code[0]).U8(code[1]).U8(code[2]).U8(code[3]); }
  // One length byte, then the text without a terminator. The length must fit in that byte, so a
  // text may have at most 255 characters.
  Dump& PString(const std::string& text) {
    U8(static_cast<int>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // The terminator counts as data: "ENTRYPOINT" takes 11 bytes here, which Property then pads to
  // 12.
  Dump& CString(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return U8(0);
  }
  Dump& Append(const Bytes& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  // A PiPL property: vendor, key, id 0, the data's length rounded up to a
  // multiple of 4, the data and its zero padding.
  Dump& Property(const char* key, const Dump& data) {
    // Pads a copy, leaving the caller's data as it was. The size is taken after padding, so the
    // length field includes the zeros: the 15 bytes of "Ombrel JPEG..." with its length byte are
    // recorded as 16.
    Bytes padded = data.bytes_;
    while (padded.size() % 4) padded.push_back(0);
    return Code("8BIM").Code(key).U32(0).U32(static_cast<uint32_t>(padded.size())).Append(padded);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Starts a chain on a temporary, which lives until the end of the full expression and so can be
// passed straight to Property. A function that returns such a chain must return Dump by value, as
// the ones below do, since a reference would outlive the temporary.
Dump Data() { return Dump(); }

const char kEnabledModes[] = "in (PSHOP_ImageMode, GrayScaleMode, RGBMode)";

// Four bytes already, so Property adds no padding. The three modules share this value.
Dump GrayAndRgbModes() { return Data().U8(0x50).U8(0).U8(0).U8(0); }

// The number 16000 is the id under which the tests load the AETE resource. The part before the
// scope takes 14 bytes, so an empty scope gives 15 bytes, padded to 16, and "Ombrel Ombrel JPEG"
// gives 33, padded to 36.
Dump Scripting(const std::string& scope) {
  return Data().U32(0).Code("obJP").Code("null").U16(16000).PString(scope);
}

Bytes ExpectedExportPipl() {
  Dump pipl;
  // The last header number counts the properties that follow, 7 here, and must change with the
  // list. The order of the calls matters as well, because the result is compared byte for byte.
  pipl.U16(1).U32(0).U32(7)
      .Property("kind", Data().Code("8BEM"))
      .Property("name", Data().PString("Ombrel JPEG..."))
      .Property("vers", Data().U16(0).U16(4))
      .Property("wx86", Data().CString("ENTRYPOINT"))
      .Property("hstm", Scripting(""))
      .Property("mode", GrayAndRgbModes())
      .Property("enbl", Data().PString(kEnabledModes));
  return pipl.bytes();
}

// Differs from the export module in its kind, in the extra category placed before the version, and
// in a scope that is not empty.
Bytes ExpectedFilterPipl() {
  Dump pipl;
  pipl.U16(1).U32(0).U32(8)
      .Property("kind", Data().Code("8BFM"))
      .Property("name", Data().PString("Ombrel JPEG..."))
      .Property("catg", Data().PString("Ombrel Exports"))
      .Property("vers", Data().U16(0).U16(4))
      .Property("wx86", Data().CString("ENTRYPOINT"))
      .Property("hstm", Scripting("Ombrel Ombrel JPEG"))
      .Property("mode", GrayAndRgbModes())
      .Property("enbl", Data().PString(kEnabledModes));
  return pipl.bytes();
}

Bytes ExpectedFormatPipl() {
  Dump maxChannels;
  // Twelve 16-bit values, a 1 and then eleven times 24, make 24 bytes and need no padding.
  maxChannels.U16(1);
  for (int i = 0; i < 11; ++i) maxChannels.U16(24);
  // Here the category comes after the version, unlike in the filter. The type codes are written as
  // reversed integers but the file extensions in reading order, so the two writers cannot be
  // swapped.
  Dump pipl;
  pipl.U16(1).U32(0).U32(15)
      .Property("kind", Data().Code("8BIF"))
      .Property("name", Data().PString("Ombrel JPEG"))
      .Property("vers", Data().U16(0).U16(1))
      .Property("catg", Data().PString("JPQ"))
      .Property("wx86", Data().CString("ENTRYPOINT"))
      .Property("hstm", Scripting(""))
      .Property("mode", GrayAndRgbModes())
      .Property("enbl", Data().PString("true"))
      .Property("fmTC", Data().Code("8B1F").Code("8BIM"))
      .Property("RdTy", Data().Code("8B1F").Code("    "))
      .Property("RdEx", Data().InReadingOrder("JPG "))
      .Property("WrEx", Data().InReadingOrder("JPG "))
      .Property("fmtf", Data().U8(0x58).U8(0).U8(0).U8(0))
      .Property("mxsz", Data().U16(32767).U16(32767))
      .Property("mxch", maxChannels);
  return pipl.bytes();
}

// Key and type need exactly four characters, because Code reads the indexes 0 to 3; that is why
// "Tmb " carries a trailing space.
struct Term {
  const char* name;
  const char* key;
  const char* type;
  const char* description;
};

// The entries stand in the order of the resource, so moving one breaks the comparison. Name and
// description are separate since they differ for "thumbnail", described as "create thumbnail".
const Term kTerms[] = {
    {"export into", "Fpin", "TEXT", "export into"},
    {"luminance", "Lmnc", "long", "luminance"},
    {"chrominance", "Chrm", "long", "chrominance"},
    {"progressive", "Prgr", "bool", "progressive"},
    {"sharpen", "Shrp", "long", "sharpen"},
    {"thumbnail", "Tmb ", "bool", "create thumbnail"},
    {"thumbnail lum", "Tlum", "long", "thumbnail lum"},
    {"thumbnail chrom", "Tchr", "long", "thumbnail chrom"},
    {"thumbnail progressive", "Tprg", "bool", "thumbnail progressive"},
    {"thumbnail width", "Tmbw", "long", "thumbnail width"},
    {"thumbnail height", "Tmbh", "long", "thumbnail height"},
    {"thumbnail sharpen", "Tshr", "long", "thumbnail sharpen"},
    {"fit to thumbnail size", "Tfit", "bool", "fit to thumbnail size"},
    {"smart cut", "Tcut", "bool", "smart cut"},
    {"smart cut value", "Tscv", "long", "smart cut value"},
    {"thumbnail expansion", "Texp", "TEXT", "thumbnail expansion"},
};

void AppendTerms(Dump& aete, const char* parentType, const char* parentDescription) {
  // The 16 entries of kTerms plus the inheritance entry written next. A new term needs this count
  // raised too.
  aete.U16(17);
  aete.PString("<Inheritance>").Code("c@#^").Code(parentType).PString(parentDescription).U16(0);
  for (const Term& term : kTerms) {
    aete.PString(term.name).Code(term.key).Code(term.type).PString(term.description).U16(0);
  }
}

// Writes what the three AETE resources have in common, up to the suite. Strings are packed without
// alignment: after 10 bytes of header and 7 for "Ombrel", the 20 bytes of "Ombrel JPEG plug-in"
// put the suite code at the odd offset 37.
Dump AeteStart(const char* suiteDescription) {
  Dump aete;
  aete.U16(1).U8(1).U8(0).U16(0).U16(0).U16(1);
  aete.PString("Ombrel").PString(suiteDescription).Code("sdK5").U16(1).U16(1);
  return aete;
}

// Used for the export and format modules, which describe themselves as a class: no events, then
// one class whose properties are the terms. They differ only in the suite description and the
// parent.
Bytes ExpectedClassAete(const char* suiteDescription, const char* parentType,
                        const char* parentDescription) {
  Dump aete = AeteStart(suiteDescription);
  aete.U16(0);  // events
  aete.U16(1).PString("Ombrel JPEG").Code("obJP").PString("Ombrel JPEG plug-in");
  AppendTerms(aete, parentType, parentDescription);
  aete.U16(0);          // elements
  aete.U16(0).U16(0);   // comparison operators, enumerations
  return aete.bytes();
}

// The filter carries the same terms as parameters of one event instead, so the event count is 1
// and the class count after it is 0.
Bytes ExpectedFilterAete() {
  Dump aete = AeteStart("Ombrel JPEG plug-in");
  aete.U16(1).PString("Ombrel JPEG").PString("Ombrel JPEG plug-in").Code("obJP").Code("null");
  aete.Code("null").PString("").U16(0);         // reply
  aete.Code("#ImR").PString("").U16(0x000D);    // direct parameter
  AppendTerms(aete, "Expr", "parent class export");
  aete.U16(0).U16(0).U16(0);  // classes, comparison operators, enumerations
  return aete.bytes();
}

// Holds the loaded module for the length of a scope. A failed load leaves a null handle, which
// get() passes on and the destructor skips.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& file)
      : module_(LoadLibraryA(shell_test::BinPath(file).c_str())) {}
  ~LoadedModule() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

  // Copies the resource out, so the bytes stay valid after the module is freed. Returns false,
  // with the output untouched, when the resource is not found or cannot be loaded.
  bool Resource(const char* type, int id, WORD language, Bytes* bytes) const {
    HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), language);
    if (!found) return false;
    // LockResource only yields a pointer into the loaded module; there is nothing to unlock, but
    // the pointer must not be kept beyond the module's life.
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
    if (!data) return false;
    bytes->assign(data, data + SizeofResource(module_, found));
    return true;
  }

 private:
  HMODULE module_;
};

constexpr WORD kEnglishUs = 1033;

struct ResourceCase {
  const char* file;
  Bytes pipl;
  Bytes aete;
};

TEST(PluginResources, PiplAndAeteAreByteForByteTheLayout) {
  const ResourceCase cases[] = {
      {"OmbJPEGe.8be", ExpectedExportPipl(),
       ExpectedClassAete("JPEG plug-in", "Expr", "parent class export")},
      {"OmbJPEGf.8bf", ExpectedFilterPipl(), ExpectedFilterAete()},
      {"OmbJPEGi.8bi", ExpectedFormatPipl(),
       ExpectedClassAete("Ombrel JPEG plug-in", "Fmt ", "parent class format")},
  };
  for (const ResourceCase& test : cases) {
    SCOPED_TRACE(test.file);
    LoadedModule module(test.file);
    ASSERT_TRUE(module.get());
    Bytes pipl, aete;
    ASSERT_TRUE(module.Resource("PIPL", 16000, kEnglishUs, &pipl));
    ASSERT_TRUE(module.Resource("AETE", 16000, kEnglishUs, &aete));
    // Comparing vectors also compares their lengths, so extra bytes after a correct layout fail
    // too.
    EXPECT_EQ(pipl, test.pipl);
    EXPECT_EQ(aete, test.aete);
  }
}

// A few bytes spelled out, independent of the dump writer above.
TEST(PluginResources, LiteralBytesOfCodesStringsAndPadding) {
  LoadedModule exportModule("OmbJPEGe.8be");
  Bytes pipl;
  ASSERT_TRUE(exportModule.Resource("PIPL", 16000, kEnglishUs, &pipl));
  // Ten bytes of header, 20 for the "kind" property (16 of heading, 4 of data), then the 16-byte
  // heading of "name", its length byte 14 and three letters: 50 bytes in all.
  const Bytes start = {0x01, 0x00, 0, 0, 0, 0, 7, 0, 0, 0, 'M', 'I', 'B', '8', 'd', 'n', 'i', 'k',
                       0, 0, 0, 0, 4, 0, 0, 0, 'M', 'E', 'B', '8', 'M', 'I', 'B', '8',
                       'e', 'm', 'a', 'n', 0, 0, 0, 0, 16, 0, 0, 0, 14, 'O', 'm', 'b'};
  ASSERT_GE(pipl.size(), start.size());
  EXPECT_EQ(Bytes(pipl.begin(), pipl.begin() + start.size()), start);
  // "Ombrel JPEG..." is 14 characters: length byte, text, one byte of padding.
  EXPECT_EQ(pipl[start.size() + 10], '.');
  // Eleven characters of the name follow the literal start, at offsets 0 to 10 from its end, which
  // leaves offset 11 for the padding byte.
  EXPECT_EQ(pipl[start.size() + 11], 0);

  LoadedModule formatModule("OmbJPEGi.8bi");
  ASSERT_TRUE(formatModule.Resource("PIPL", 16000, kEnglishUs, &pipl));
  // The key is reversed while its value is not, which shows both byte orders in one property. It
  // is searched for because its offset depends on the properties before it.
  const Bytes readExtension = {'x', 'E', 'd', 'R', 0, 0, 0, 0, 4, 0, 0, 0, 'J', 'P', 'G', ' '};
  EXPECT_NE(std::search(pipl.begin(), pipl.end(), readExtension.begin(), readExtension.end()),
            pipl.end());
  // The header takes 2 + 4 + 4 = 10 bytes and each property a multiple of 4, so the remainder is
  // 2.
  EXPECT_EQ(pipl.size() % 4, 2u) << "the 2-byte header, then 4-byte aligned properties";

  Bytes aete;
  ASSERT_TRUE(exportModule.Resource("AETE", 16000, kEnglishUs, &aete));
  const Bytes aeteStart = {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 6, 'O', 'm', 'b', 'r', 'e', 'l',
                           12, 'J', 'P', 'E', 'G', ' ', 'p', 'l', 'u', 'g', '-', 'i', 'n',
                           '5', 'K', 'd', 's', 1, 0, 1, 0};
  ASSERT_GE(aete.size(), aeteStart.size());
  EXPECT_EQ(Bytes(aete.begin(), aete.begin() + aeteStart.size()), aeteStart);
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  // The enumeration passes its last argument through as an integer, here the address of the
  // caller's vector. Returning TRUE keeps it going; FALSE would stop after the first language and
  // hide a second one.
  reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
  return TRUE;
}

TEST(PluginResources, PiplAndAeteExistOnlyInUsEnglish) {
  for (const char* file : {"OmbJPEGe.8be", "OmbJPEGf.8bf", "OmbJPEGi.8bi"}) {
    LoadedModule module(file);
    for (const char* type : {"PIPL", "AETE"}) {
      std::vector<WORD> languages;
      EnumResourceLanguagesA(module.get(), type, MAKEINTRESOURCEA(16000), CollectLanguage,
                             reinterpret_cast<LONG_PTR>(&languages));
      // Equality with a one-element list fails for a missing resource as well as for an additional
      // language.
      EXPECT_EQ(languages, std::vector<WORD>{kEnglishUs}) << file << " " << type;
    }
  }
}

struct StringCase {
  int id;
  const char* text;
};

TEST(PluginResources, StringTable) {
  const StringCase strings[] = {
      {16102, "33600"},
      {16103, "28800"},
      {16104, "14400"},
      {16105, "9600"},
      {16106, "2400"},
      {16107, "Image options"},
      {16108, "Thumbnail options"},
      {16109, "Error!"},
      {16110, "Not enough memory to perform operation."},
      {16111, "Unsupported image format."},
      {16113, "Error writing image."},
      {16114, "Error writing thumbnail."},
      {16115, "You haven't choosen thumbnail generation option.\nDo you want to choose it now?"},
      {16116, "Confirm"},
  };
  for (const char* file : {"OmbJPEGe.8be", "OmbJPEGf.8bf", "OmbJPEGi.8bi"}) {
    LoadedModule module(file);
    ASSERT_TRUE(module.get()) << file;
    for (const StringCase& test : strings) {
      // Zeroed for each string, so an id missing from the module leaves an empty text that fails
      // the comparison instead of the previous string.
      char text[256] = {};
      LoadStringA(module.get(), test.id, text, sizeof text);
      EXPECT_STREQ(text, test.text) << file << " string " << test.id;
    }
  }
}

// The fields of a DLGTEMPLATEEX header up to the font, and the font.
struct DialogHeader {
  DWORD style = 0;
  int items = 0;
  int cx = 0, cy = 0;
  std::wstring title;
  int pointSize = 0;
  std::wstring typeface;
};

// Reads the fixed 26 bytes by offset, then walks the variable part with a moving position. The
// steps must keep their order, since each field starts where the one before it ended.
bool ReadDialogHeader(const Bytes& bytes, DialogHeader* header) {
  if (bytes.size() < 26) return false;
  auto u16 = [&](size_t at) { return static_cast<int>(bytes[at] | (bytes[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return static_cast<DWORD>(u16(at) | (u16(at + 2) << 16)); };
  if (u16(0) != 1 || u16(2) != 0xFFFF) return false;  // the extended template
  // Offsets 4 and 8 hold the help id and the extended style, and 18 and 20 the position; none of
  // them is checked, so they are passed over.
  header->style = u32(12);
  header->items = u16(16);
  header->cx = u16(22);
  header->cy = u16(24);
  size_t at = 26;
  // Menu and class take one of two forms: 0xFFFF followed by a 16-bit ordinal, 4 bytes together,
  // or a zero-terminated wide string. An absent one is a lone zero and takes 2 bytes.
  auto skipNameOrOrdinal = [&]() {
    if (u16(at) == 0xFFFF) {
      at += 4;
    } else {
      while (u16(at) != 0) at += 2;
      at += 2;
    }
  };
  auto readText = [&](std::wstring* text) {
    while (at + 1 < bytes.size() && u16(at) != 0) {
      *text += static_cast<wchar_t>(u16(at));
      at += 2;
    }
    at += 2;
  };
  skipNameOrOrdinal();  // menu
  skipNameOrOrdinal();  // class
  readText(&header->title);
  // The font fields exist only with this style bit; without it, the bytes after the title belong
  // to the dialog's items.
  if (header->style & DS_SETFONT) {
    header->pointSize = u16(at);
    at += 6;  // size, weight, italic, charset
    readText(&header->typeface);
  }
  return true;
}

TEST(PluginResources, AboutBoxTemplate) {
  for (const char* file : {"OmbJPEGe.8be", "OmbJPEGf.8bf", "OmbJPEGi.8bi"}) {
    SCOPED_TRACE(file);
    LoadedModule module(file);
    Bytes bytes;
    // RT_DIALOG is a small integer disguised as a string pointer, so the cast changes only the
    // pointer type and keeps the number.
    ASSERT_TRUE(module.Resource(reinterpret_cast<const char*>(RT_DIALOG), 110, kEnglishUs, &bytes));
    DialogHeader header;
    ASSERT_TRUE(ReadDialogHeader(bytes, &header));
    EXPECT_EQ(header.cx, 186);
    EXPECT_EQ(header.cy, 111);
    EXPECT_TRUE(header.style & WS_POPUP);
    EXPECT_TRUE(header.style & DS_MODALFRAME);
    // WS_CAPTION is a combination of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole
    // mask rejects a title bar yet permits either bit alone.
    EXPECT_NE(header.style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_EQ(header.pointSize, 8);
    EXPECT_EQ(header.typeface, L"MS Sans Serif");
    EXPECT_EQ(header.items, 2);
    // Type 2 is the numeric value of RT_BITMAP, written out to suit the ANSI call.
    EXPECT_TRUE(FindResourceA(module.get(), MAKEINTRESOURCEA(114), MAKEINTRESOURCEA(2)))
        << "bitmap 114, the logo";
  }
}

TEST(PluginModules, ExportExactlyEntrypoint) {
  for (const char* file : {"OmbJPEGe.8be", "OmbJPEGf.8bf", "OmbJPEGi.8bi"}) {
    SCOPED_TRACE(file);
    LoadedModule module(file);
    ASSERT_TRUE(module.get());
    // A module handle is the address at which the image is mapped, so the relative addresses in
    // its headers become pointers by adding this base.
    const auto* base = reinterpret_cast<const uint8_t*>(module.get());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A zero address means that the module has no export directory, and the code below would then
    // read the image's start as one.
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    ASSERT_EQ(exports->NumberOfNames, 1u);
    // The table holds relative addresses of the names rather than the texts, hence the second
    // addition of the base. The count asserted above guarantees that names[0] exists.
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "ENTRYPOINT");
  }
}

}  // namespace
