// The registry settings store in the wine prefix: first start, the rules for short, long and missing values, what a save writes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/settings_store.h"
#include "base/utf16_text.h"

namespace velmo {
namespace {

using Bytes = std::vector<BYTE>;

// Gives the state a program has before it loads. Tests hand a fresh copy to loadSettings, so a
// byte the load left alone can be told from one it replaced.
ConfigRecord startValues() {
  ConfigRecord r;
  r.setOptionDefaults();
  return r;
}

// Records are compared in their encoded form, so a difference in a single stored byte fails a test
// without a check per field.
Bytes recordBytes(const ConfigRecord& r) {
  const auto a = encodeConfigRecord(r);
  return Bytes(a.begin(), a.end());
}

// The bytes a REG_SZ value holds for this text, at two per UTF-16 unit: L"Velmo" gives 12 with its
// terminator and 10 without. Reading one unit past size() is allowed because c_str() ends in a
// NUL.
Bytes textBytes(const std::wstring& text, bool terminator = true) {
  const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
  return Bytes(p, p + (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t));
}

struct StoredValue {
  DWORD type = 0;
  Bytes data;
};

// A key of the test's own under HKCU\Software\quorn, removed afterwards, so
// that nothing here touches the key that velmo and velmo-cli use.
class RegistryStore : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running at once apart, and the test name does so for the
    // cases within one.
    where_ = std::string("Software\\quorn\\velmo-test-") + std::to_string(::GetCurrentProcessId()) + "-" +
             info->name();
    // Process ids are used again, so a run that ended early may have left a key of this name. The
    // result is ignored because normally there is nothing to delete.
    removeKey();
  }
  void TearDown() override { removeKey(); }

  void removeKey() { ::RegDeleteKeyW(HKEY_CURRENT_USER, toWide(where_).c_str()); }

  // Creates the key if need be, so a test can plant a value before any save. The ASSERT leaves
  // only this helper; the calling test goes on after a failure.
  void store(const wchar_t* name, DWORD type, const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, toWide(where_).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    ::RegCloseKey(key);
  }

  // Reads a value back through the registry API, independent of loadSettings. A null name means
  // the key's default value, where the caption is kept. A missing key and a missing value both
  // give nullopt.
  std::optional<StoredValue> stored(const wchar_t* name) const {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, toWide(where_).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return std::nullopt;
    StoredValue v;
    v.data.resize(4096);
    // Goes in as the buffer's capacity and comes back as the number of bytes stored; a value above
    // 4096 bytes fails the query and gives nullopt.
    DWORD size = static_cast<DWORD>(v.data.size());
    const LONG r = ::RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size);
    ::RegCloseKey(key);
    if (r != ERROR_SUCCESS) return std::nullopt;
    // Cut to the stored length, so that comparing data also checks the size and whether a
    // terminator was written.
    v.data.resize(size);
    return v;
  }

  std::string where_;
};

TEST_F(RegistryStore, FirstStartKeepsTheStartValuesAndTheCloseWritesAllThree) {
  ConfigRecord config = startValues();
  std::string hexPath;
  // False means that no key was found, and both arguments must then come back unchanged.
  EXPECT_FALSE(loadSettings(config, hexPath, where_));
  EXPECT_EQ(recordBytes(config), recordBytes(startValues())) << "window (0, 0), COM1, address 0, default options";
  EXPECT_EQ(hexPath, "");

  ASSERT_TRUE(saveSettings(config, hexPath, "Velmo", where_));
  const auto caption = stored(nullptr);
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(caption->data, textBytes(L"Velmo")) << "the text and its terminator";
  const auto record = stored(L"Config");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->type, static_cast<DWORD>(REG_BINARY));
  // Written out by hand instead of through recordBytes, so that a change of the encoder's layout
  // fails here. The window position takes bytes 0 to 3, the port index byte 4, and the program
  // options byte 11, 0xFF by default.
  EXPECT_EQ(record->data, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xFF, 0x7D, 10}));
  const auto path = stored(L"HexFileName");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->type, static_cast<DWORD>(REG_SZ));
  // An empty path is still written, as a lone terminator of two bytes, and not left out.
  EXPECT_EQ(path->data, textBytes(L""));
}

TEST_F(RegistryStore, StoredConfigReplacesOnlyTheBytesItHas) {
  ConfigRecord negative = startValues();
  negative.windowLeft = -1280;
  negative.windowTop = -4;
  negative.portIndex = 40;
  negative.currentAddress = 0x2012;
  // What a 4-byte value must lead to. The bytes 38 FF are 0xFF38 in little-endian order, which is
  // -200 as a signed 16-bit number, and 10 00 is 16; the rest stays at the start values.
  ConfigRecord shortOne = startValues();
  shortOne.windowLeft = -200;
  shortOne.windowTop = 16;

  const struct {
    const char* what;
    DWORD type;
    Bytes value;
    ConfigRecord want;
  } cases[] = {
      {"4 bytes: the window position only", REG_BINARY, {0x38, 0xFF, 0x10, 0x00}, shortOne},
      {"14 bytes: negative coordinates as they are", REG_BINARY, recordBytes(negative), negative},
      {"15 bytes: not taken at all", REG_BINARY, Bytes(15, 0x11), startValues()},
      {"empty: nothing replaced", REG_BINARY, {}, startValues()},
      {"another type: taken byte for byte", REG_SZ, {0x38, 0xFF, 0x10, 0x00}, shortOne},
  };
  // Each turn overwrites the same value but starts from a new record, or bytes taken in one case
  // would show up in the next.
  for (const auto& c : cases) {
    store(L"Config", c.type, c.value);
    ConfigRecord config = startValues();
    std::string hexPath;
    // True even for the 15-byte value that is not taken: the result tells that the key was there,
    // not that its values were used.
    EXPECT_TRUE(loadSettings(config, hexPath, where_)) << c.what;
    EXPECT_EQ(recordBytes(config), recordBytes(c.want)) << c.what;
  }
}

TEST_F(RegistryStore, StoredHexFileNameIsTakenUpTo259Characters) {
  // 3 + 252 + 4 characters, the terminator not counted.
  const std::wstring longest = L"C:\\" + std::wstring(252, L'a') + L".hex";  // 259 characters
  ASSERT_EQ(longest.size(), kMaxHexPathChars);
  // Copying unit by unit gives correct UTF-8 only because this path is pure ASCII.
  const std::string longestUtf8(longest.begin(), longest.end());
  const struct {
    const char* what;
    Bytes value;
    std::string want;
  } cases[] = {
      {"259 characters", textBytes(longest), longestUtf8},
      {"260 characters: not taken", textBytes(longest + L"x"), "keep.hex"},
      {"stored without its terminator", textBytes(L"C:\\fw\\blink.hex", false), "C:\\fw\\blink.hex"},
      {"not ASCII", textBytes(L"C:\\Pr\u00FCfung\\blink \u03A9.hex"), "C:\\Pr\xC3\xBC" "fung\\blink \xCE\xA9.hex"},
  };
  for (const auto& c : cases) {
    store(L"HexFileName", REG_SZ, c.value);
    ConfigRecord config = startValues();
    // A path set beforehand shows that a refused value leaves the argument as it was and does not
    // clear it.
    std::string hexPath = "keep.hex";
    EXPECT_TRUE(loadSettings(config, hexPath, where_)) << c.what;
    EXPECT_EQ(hexPath, c.want) << c.what;
  }
}

TEST_F(RegistryStore, SaveReplacesWhatWasStoredAndLoadsBack) {
  // Both planted values are ones a load would not take as they are, by length or by type, so the
  // save has to replace type, size and data.
  store(L"Config", REG_BINARY, Bytes(15, 0x11));
  store(L"HexFileName", REG_BINARY, {1, 2, 3});

  ConfigRecord config = startValues();
  config.windowLeft = -1920;
  config.windowTop = 120;
  // The highest index a byte holds; indexes count from zero, so this is COM256.
  config.portIndex = 255;
  config.writeValue = 0xBEEF;
  // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
  // and the f of "fung" is one.
  const std::string path = "C:\\Pr\xC3\xBC" "fung\\blink.hex";
  const std::string caption = "Velmo \xE2\x80\x93 Urlader";  // an en dash: not in any ANSI code page here
  ASSERT_TRUE(saveSettings(config, path, caption, where_));

  const auto captionValue = stored(nullptr);
  ASSERT_TRUE(captionValue);
  EXPECT_EQ(captionValue->data, textBytes(L"Velmo \u2013 Urlader"));
  const auto record = stored(L"Config");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(record->data.size(), kConfigRecordBytes);
  const auto pathValue = stored(L"HexFileName");
  ASSERT_TRUE(pathValue);
  EXPECT_EQ(pathValue->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(pathValue->data, textBytes(L"C:\\Pr\u00FCfung\\blink.hex"));

  ConfigRecord loaded = startValues();
  std::string loadedPath;
  ASSERT_TRUE(loadSettings(loaded, loadedPath, where_));
  EXPECT_EQ(recordBytes(loaded), recordBytes(config));
  EXPECT_EQ(loadedPath, path);
}

TEST_F(RegistryStore, TheBoardSerialIsAValueOfItsOwn) {
  ConfigRecord config = startValues();
  ASSERT_TRUE(saveSettings(config, "", "Velmo", AddedSettings{"0001A3 \xC3\xA4"}, where_));
  const auto value = stored(L"BoardSerial");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(value->data, textBytes(L"0001A3 \u00E4"));
  AddedSettings added;
  std::string path;
  ASSERT_TRUE(loadSettings(config, path, added, where_));
  EXPECT_EQ(added.boardSerial, "0001A3 \xC3\xA4");

  // Saving without a board takes the value away; one of another type or too long is not taken.
  ASSERT_TRUE(saveSettings(config, "", "Velmo", where_));
  // The overload without AddedSettings deletes a stored serial, so one from an earlier board does
  // not stay behind.
  EXPECT_FALSE(stored(L"BoardSerial"));
  const struct {
    const char* what;
    DWORD type;
    Bytes data;
  } refused[] = {
      {"binary", REG_BINARY, {'4', 0, '2', 0, 0, 0}},
      {"256 characters", REG_SZ, textBytes(std::wstring(256, L's'))},
  };
  for (const auto& c : refused) {
    store(L"BoardSerial", c.type, c.data);
    AddedSettings got{"kept"};
    ASSERT_TRUE(loadSettings(config, path, got, where_)) << c.what;
    EXPECT_EQ(got.boardSerial, "kept") << c.what;
  }
  // The longest serial taken, 510 bytes here. Together with the 256 characters refused above it
  // fixes the limit from both sides.
  store(L"BoardSerial", REG_SZ, textBytes(std::wstring(255, L's'), false));
  AddedSettings longest;
  ASSERT_TRUE(loadSettings(config, path, longest, where_));
  EXPECT_EQ(longest.boardSerial, std::string(255, 's')) << "255 characters without a terminator";
}

TEST_F(RegistryStore, ALocationThatIsNotUtf8IsRefusedNotTakenForTheUserRoot) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so this location has no UTF-16 form.
  const std::string broken = "Software\\quorn\\\xFF";
  ConfigRecord config = startValues();
  std::string hexPath;
  EXPECT_FALSE(saveSettings(config, hexPath, "Velmo", broken));
  EXPECT_FALSE(loadSettings(config, hexPath, broken));
  HKEY root = nullptr;
  // A null subkey opens HKEY_CURRENT_USER itself, which is where a save would land if the failed
  // conversion were passed on as an empty path.
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_QUERY_VALUE, &root), ERROR_SUCCESS);
  // With no output pointers the query only asks whether the value exists. The check presumes that
  // the user's root has no Config value of its own.
  EXPECT_NE(::RegQueryValueExW(root, L"Config", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
      << "nothing written beside the user's keys";
  ::RegCloseKey(root);
}

}  // namespace
}  // namespace velmo
