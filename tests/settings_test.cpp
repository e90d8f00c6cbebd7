/*
 * Checks how a TSettings is filled from a store, held to its permitted ranges and written back,
 * with MemorySettingsStore standing in as the store. A typical test seeds values with Set, which
 * needs no open store, runs LoadSettings, SaveSettings or their optional counterparts, and then
 * looks at the struct, at the stored forms through Find, and at the order of calls through Log.
 * The load and save functions open and close the store themselves, so a test must hand it over
 * closed. Two groups of settings are treated differently: the keys in kSettingsKeyOrder are
 * written on each full save, while the optional ones enter the store once they differ from their
 * built-in values. The last groups of tests cover those optional settings, including their
 * survival through a full save.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "memory_settings_store.h"
#include "session/settings.h"
#include "test_support.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

// NaN compares unequal to itself, so tests feed it in and expect a clamped number back, or compare
// bit patterns with memcmp.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds the complete call log of one load or save, such as "open read", "read Setup/TxWidth" and
// so on, then "close". Comparing the whole vector catches a skipped key, an extra call and a
// changed order alike. The entries of kSettingsKeyOrder already hold section and key joined by a
// slash.
std::vector<std::string> ExpectedLog(const char* open, const char* action)
{
    std::vector<std::string> log = {open};
    for (const char* key : kSettingsKeyOrder)
        log.push_back(std::string(action) + " " + key);
    log.push_back("close");
    return log;
}

// Gives the stored form of a double as a byte vector, so that it can be put in a TStoreValue and
// compared with what Find returns. It relies on EncodeStoredFloat, which the StoredValues tests
// check separately against fixed bytes.
TBytes FloatBytes(double value)
{
    const auto bytes = EncodeStoredFloat(value);
    return TBytes(bytes.begin(), bytes.end());
}

// The comparison has no tolerance: a direction is expected to equal its DirectionTable entry
// exactly, not to be computed afresh.
bool SameDirection(const TDirection& a, const TDirection& b)
{
    return a.HAxis == b.HAxis && a.VAxis == b.VAxis && a.DepthAxis == b.DepthAxis && a.HSign == b.HSign &&
           a.VSign == b.VSign && a.DepthSign == b.DepthSign;
}

// Compares every field; doubles by value, so callers must not expect NaN here.
void ExpectSameSettings(const TSettings& actual, const TSettings& expected)
{
    // The fields compared are those behind the 25 keys of the full save, plus CurrentDirection.
    // Blend, Layout and the other optional settings are not looked at here; ExpectSameSeamSettings
    // covers the blend group.
    EXPECT_EQ(actual.TxWidth, expected.TxWidth);
    EXPECT_EQ(actual.MeshTexure, expected.MeshTexure);
    EXPECT_EQ(actual.FullBright, expected.FullBright);
    EXPECT_EQ(actual.RotateX, expected.RotateX);
    EXPECT_EQ(actual.RotateY, expected.RotateY);
    EXPECT_EQ(actual.RotateZ, expected.RotateZ);
    EXPECT_EQ(actual.PreViewZoom, expected.PreViewZoom);
    EXPECT_EQ(actual.SoDir, expected.SoDir);
    EXPECT_EQ(actual.Ka, expected.Ka);
    EXPECT_EQ(actual.Kd, expected.Kd);
    EXPECT_EQ(actual.Ks, expected.Ks);
    EXPECT_EQ(actual.Kp, expected.Kp);
    EXPECT_EQ(actual.ShadingType, expected.ShadingType);
    EXPECT_EQ(actual.LightingType, expected.LightingType);
    EXPECT_EQ(actual.SelfShadow, expected.SelfShadow);
    EXPECT_EQ(actual.Type, expected.Type);
    EXPECT_EQ(actual.FileOverWrite, expected.FileOverWrite);
    EXPECT_EQ(actual.UseDirect2D, expected.UseDirect2D);
    EXPECT_EQ(actual.EditScaleFactor, expected.EditScaleFactor);
    EXPECT_EQ(actual.EditScaleMax, expected.EditScaleMax);
    EXPECT_EQ(actual.EditScaleMin, expected.EditScaleMin);
    EXPECT_EQ(actual.SoObjWidth, expected.SoObjWidth);
    EXPECT_EQ(actual.DepthMapWidth, expected.DepthMapWidth);
    EXPECT_EQ(actual.MaximizedWindow, expected.MaximizedWindow);
    EXPECT_EQ(actual.WebSite, expected.WebSite);
    // CurrentDirection has no key of its own. It is derived from SoDir by clamping, so a mismatch
    // here with equal SoDir values means the derivation was missed.
    EXPECT_TRUE(SameDirection(actual.CurrentDirection, expected.CurrentDirection));
}

// Throws from one chosen call, to show that the store is closed on the way out.
class FailingStore final : public MemorySettingsStore {
public:
    // The key is given without its section, so a call for that key fails in whichever section it
    // is made.
    explicit FailingStore(std::string failKey) : failKey_(std::move(failKey)) {}

    // The check comes before the base call, so a failing read throws without reaching the store
    // and leaves no entry in its log. The other overrides follow the same order.
    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) override
    {
        Check(key);
        return MemorySettingsStore::ReadInteger(section, key, fallback);
    }
    // Because the check runs first, a failing write leaves no value behind, which lets the save
    // tests tell exactly how far writing got.
    void WriteFloat(const std::string& section, const std::string& key, double value) override
    {
        Check(key);
        MemorySettingsStore::WriteFloat(section, key, value);
    }
    std::optional<std::string> ReadText(const std::string& section, const std::string& key) override
    {
        Check(key);
        return MemorySettingsStore::ReadText(section, key);
    }
    void WriteText(const std::string& section, const std::string& key, const std::string& value) override
    {
        Check(key);
        MemorySettingsStore::WriteText(section, key, value);
    }

private:
    void Check(const std::string& key)
    {
        // The exception is a std::runtime_error, which the tests can tell apart from the
        // std::logic_error the memory store throws for use outside open and close.
        if (key == failKey_)
            throw std::runtime_error("store failed at " + key);
    }
    std::string failKey_;
};

// With nothing stored, each setting falls back to the value already in the struct, and clamping
// then runs on the result. The built-in PreViewZoom of 1.02 lies below the minimum of 1.1, so it
// is the one field that differs from a fresh TSettings.
TEST(SettingsLoad, EmptyStoreGivesBuiltInsWithZoomRaisedToItsMinimum)
{
    MemorySettingsStore store;
    TSettings settings;
    std::ostringstream report;
    LoadSettings(settings, store, report);

    TSettings expected;
    expected.PreViewZoom = 1.1;
    ExpectSameSettings(settings, expected);
    EXPECT_EQ(report.str(), "");
    EXPECT_EQ(store.Size(), 0u) << "loading must not write";
}

TEST(SettingsLoad, ReadsEveryKeyInOrderBetweenOneOpenAndClose)
{
    // Pins the number of keys by hand. ExpectedLog is built from the same array as the
    // expectation, so without this a key dropped from the array could go unnoticed.
    ASSERT_EQ(std::size(kSettingsKeyOrder), 25u);
    MemorySettingsStore store;
    TSettings settings;
    LoadSettings(settings, store);
    EXPECT_EQ(store.Log(), ExpectedLog("open read", "read"));
    EXPECT_FALSE(store.IsOpen());
}

// The fallback for a missing key is the current value of the field, not the built-in one.
// UnusualSettings has to lie within all ranges for this to hold, since loading clamps as well;
// InRangeSettingsAreUnchanged checks that.
TEST(SettingsLoad, MissingKeysKeepTheCurrentValues)
{
    MemorySettingsStore store;
    TSettings settings = UnusualSettings();
    LoadSettings(settings, store);
    ExpectSameSettings(settings, UnusualSettings());
}

// Stored values are not trusted to be in range: clamping follows reading. A width of 1000 is no
// permitted TxWidth and becomes 512, Kp 80 drops to 50, and a NaN rotation becomes the minimum of
// -180.
TEST(SettingsLoad, ClampsWhatWasRead)
{
    MemorySettingsStore store;
    store.Set("Setup", "TxWidth", 1000);
    store.Set("Setup", "SoDir", 6);
    store.Set("Shading", "Kp", FloatBytes(80.0));
    store.Set("Shading", "Ka", FloatBytes(-0.5));
    store.Set("Setup", "DepthMapWidth", 4096);
    store.Set("Setup", "SoObjWidth", 64);
    store.Set("Setup", "RotateY", FloatBytes(kNaN));
    TSettings settings;
    LoadSettings(settings, store);
    EXPECT_EQ(settings.TxWidth, 512);
    EXPECT_EQ(settings.SoDir, 5);
    // The direction must be looked up after SoDir has been brought from 6 down to 5; looking it up
    // with the value as read would index past the last direction.
    EXPECT_TRUE(SameDirection(settings.CurrentDirection, DirectionTable[5]));
    EXPECT_EQ(settings.Kp, 50.0);
    EXPECT_EQ(settings.Ka, 0.0);
    EXPECT_EQ(settings.DepthMapWidth, 2048);
    EXPECT_EQ(settings.SoObjWidth, 128);
    EXPECT_EQ(settings.RotateY, -180.0);
}

// Each stored value is placed under an integer key and a boolean key, because both are read as
// integers and the boolean is then true for anything but zero. A value that cannot be read as an
// integer leaves both fields as they were.
TEST(SettingsLoad, IntegerAndBooleanForms)
{
    struct Case {
        const char* name;
        TStoreValue stored;
        std::int32_t expectedSoObjWidth; // current value 256, range 128..1024
        bool expectedSelfShadow;         // current value false
    };
    // Two outcomes must be kept apart. "-7" is a valid number, so the width is clamped to 128 and
    // the switch turns on; "12abc" is no number, so the width stays 256 and the switch off. The
    // text 4294967296 is 2 to the power of 32 and would turn into 0 if it were cut to 32 bits,
    // which is why the expected width is 256 and not 128.
    const Case cases[] = {
        {"number", 300, 300, true},
        {"decimal text", std::string("1024"), 1024, true},
        {"text with plus sign", std::string("+512"), 512, true},
        {"negative text", std::string("-7"), 128, true},
        {"zero as text", std::string("0"), 128, false},
        {"zero as number", 0, 128, false},
        {"not a number", std::string("abc"), 256, false},
        {"number then junk", std::string("12abc"), 256, false},
        {"leading space", std::string(" 12"), 256, false},
        {"empty text", std::string(""), 256, false},
        {"beyond 32 bits", std::string("4294967296"), 256, false},
        {"raw bytes", TBytes{1, 0, 0, 0}, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySettingsStore store;
        store.Set("Setup", "SoObjWidth", c.stored);
        store.Set("Shading", "SelfShadow", c.stored);
        TSettings settings;
        // Both starting values differ from the built-in ones, 128 and true. A kept value of 256
        // can therefore not be confused with a width clamped to the minimum or reset to its
        // default.
        settings.SoObjWidth = 256;
        settings.SelfShadow = false;
        LoadSettings(settings, store);
        EXPECT_EQ(settings.SoObjWidth, c.expectedSoObjWidth);
        EXPECT_EQ(settings.SelfShadow, c.expectedSelfShadow);
    }
}

// Text passes through byte for byte, with spaces, separators and invalid UTF-8 untouched. A stored
// integer is turned into its decimal text, while raw bytes are not taken as text and leave the
// current value in place.
TEST(SettingsLoad, TextForms)
{
    struct Case {
        const char* name;
        TStoreValue stored;
        std::string expected; // current value "current"
    };
    const Case cases[] = {
        {"address", std::string("https://example.net/"), "https://example.net/"},
        {"empty text", std::string(""), ""},
        {"spaces and signs", std::string(" a = b ; c, d "), " a = b ; c, d "},
        {"not ascii", std::string("h\xc3\xa4user \xe2\x82\xac"), "h\xc3\xa4user \xe2\x82\xac"},
        {"not UTF-8 either", std::string("x\xffy"), "x\xffy"},
        {"number", 300, "300"},
        {"negative number", -7, "-7"},
        {"raw bytes", TBytes{'a', 'b'}, "current"},
        {"no bytes", TBytes{}, "current"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySettingsStore store;
        store.Set("Setup", "Web Site", c.stored);
        TSettings settings;
        settings.WebSite = "current";
        std::ostringstream report;
        LoadSettings(settings, store, report);
        EXPECT_EQ(settings.WebSite, c.expected);
        EXPECT_EQ(report.str(), "") << "text in another form is not reported";
    }
}

// A float is accepted as exactly eight raw bytes and in no other form, so even the text "45" and
// the number 45 are refused rather than converted. Unlike text and integers in an unexpected form,
// this is reported, and loading continues with the next key.
TEST(SettingsLoad, FloatInAnotherFormKeepsItsValueAndIsReported)
{
    struct Case {
        const char* name;
        TStoreValue stored;
    };
    const Case cases[] = {
        {"text", std::string("45")},  {"number", 45},         {"four bytes", TBytes{0, 0, 0x34, 0x42}},
        {"nine bytes", TBytes(9, 0)}, {"no bytes", TBytes{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySettingsStore store;
        store.Set("Setup", "RotateZ", c.stored);
        store.Set("Setup", "Edit Scale Min", FloatBytes(300.0)); // read after the damaged one
        TSettings settings;
        settings.RotateZ = 10.0;
        std::ostringstream report;
        LoadSettings(settings, store, report);
        EXPECT_EQ(settings.RotateZ, 10.0);
        EXPECT_EQ(settings.EditScaleMin, 300.0) << "loading must go on";
        const std::string text = report.str();
        EXPECT_NE(text.find("Setup/RotateZ"), std::string::npos) << text;
        // For an empty report find returns npos, and size() - 1 wraps round to that same value, so
        // the one-line check below would pass. Stopping here prevents that.
        ASSERT_FALSE(text.empty());
        // The first line break being the last character proves that the report is one finished
        // line.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
        // The damaged value must not cut the pass short or cause a second read: the log is the
        // same as for a sound store.
        EXPECT_EQ(store.Log(), ExpectedLog("open read", "read"));
    }
}

namespace {

// One row for the report test: which float is stored in the wrong form, what the field held before
// loading, and the end of the message expected for it.
struct KeptValueCase {
    const char* Key;
    double Current;     // the value before loading
    const char* Report; // the line that names the value kept
};

// GoogleTest finds this by argument type and uses it to print a row. Without it the struct would
// be shown as raw bytes, including the pointer values.
void PrintTo(const KeptValueCase& c, std::ostream* os) { *os << c.Key << " " << c.Current; }

class SettingsKeptValue : public ::testing::TestWithParam<KeptValueCase> {};

} // namespace

// The report names the value the program goes on with, after clamping, not the one before it.
TEST_P(SettingsKeptValue, IsTheValueAfterClamping)
{
    const KeptValueCase& c = GetParam();
    MemorySettingsStore store;
    // The text 1.3 would be a valid zoom if it were parsed. The report must nevertheless name the
    // field's own value, which shows that the text was refused on its form.
    store.Set("Setup", c.Key, std::string("1.3"));
    TSettings settings;
    // A row whose key is not PreViewZoom sets EditScaleMax. A row for a third float needs a branch
    // of its own here, or its Current value goes into the wrong field.
    if (std::string(c.Key) == "PreViewZoom")
        settings.PreViewZoom = c.Current;
    else
        settings.EditScaleMax = c.Current;
    std::ostringstream report;
    LoadSettings(settings, store, report);
    EXPECT_EQ(report.str(), std::string("memory settings store: Setup/") + c.Key + " " + c.Report + "\n");
}

// The rows cover a value below its range, one inside it, a NaN and one above. For 9000 the text is
// refused, the current 9000 is clamped to 2677.5, and that is the number reported; 1.25 is in
// range and appears unchanged.
INSTANTIATE_TEST_SUITE_P(Floats, SettingsKeptValue,
                         ::testing::Values(
                             // The built-in zoom lies below its range on purpose, so the value kept is the minimum.
                             KeptValueCase{"PreViewZoom", 1.02, "stored as text instead of 8 raw bytes; keeping 1.1"},
                             KeptValueCase{"PreViewZoom", 1.25, "stored as text instead of 8 raw bytes; keeping 1.25"},
                             KeptValueCase{"PreViewZoom", kNaN, "stored as text instead of 8 raw bytes; keeping 1.1"},
                             KeptValueCase{"Edit Scale Max", 9000.0,
                                           "stored as text instead of 8 raw bytes; keeping 2677.5"}));

// A full save also tidies the store: entries for which IsSettingsKey is false are removed. Keys
// that it recognises but SaveSettings does not write, such as Setup/Threads, must be left alone,
// because other code owns their values.
TEST(SettingsSave, DropsTheKeysTheProgramDoesNotRead)
{
    MemorySettingsStore store;
    store.Set("Setup", "Junk", 7);
    store.Set("", "Top", std::string("x"));
    store.Set("Recent", "Object 11", std::string("/eleventh.obj"));
    store.Set("Recent", "Object 01", std::string("/padded.obj"));
    // TxWidth is a known key in section Setup but not here, so the section takes part in the
    // decision.
    store.Set("Other", "TxWidth", 1024);
    // Known keys that SaveSettings itself does not write stay.
    store.Set("Setup", "Threads", 3);
    store.Set("Recent", "Object 10", std::string("/tenth.obj"));
    store.Set("Bake", "Blend Limit", FloatBytes(60.0));
    TSettings settings;
    SaveSettings(settings, store, false);
    for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
             {"Setup", "Junk"}, {"", "Top"}, {"Recent", "Object 11"}, {"Recent", "Object 01"}, {"Other", "TxWidth"}})
        EXPECT_EQ(store.Find(section, key), nullptr) << section << "/" << key;
    EXPECT_NE(store.Find("Setup", "Threads"), nullptr);
    EXPECT_NE(store.Find("Recent", "Object 10"), nullptr);
    EXPECT_NE(store.Find("Bake", "Blend Limit"), nullptr);
    // The 25 keys just written plus the three known ones seeded above leave 28 entries, so no
    // unexpected entry can remain beside those checked by name.
    EXPECT_EQ(store.Size(), std::size(kSettingsKeyOrder) + 3);
    // The keys are removed while the store is open for writing, before the close.
    const std::vector<std::string>& log = store.Log();
    // Calling back() on an empty vector is undefined, so the length is asserted first.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "close");
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("remove "); }), 5);
}

// IsSettingsKey decides what a full save keeps. A setting added to the program must be accepted by
// it, otherwise the next SaveSettings deletes the stored value.
TEST(SettingsKeys, AreTheSettingsThreadsAndTheRecentObjects)
{
    for (const char* key : kSettingsKeyOrder) {
        const std::string full = key;
        // Entries are split at the first slash into section and key: "Setup/TxWidth" gives "Setup"
        // and "TxWidth".
        const std::size_t slash = full.find('/');
        EXPECT_TRUE(IsSettingsKey(full.substr(0, slash), full.substr(slash + 1))) << full;
    }
    EXPECT_TRUE(IsSettingsKey("Setup", "Threads"));
    EXPECT_TRUE(IsSettingsKey("Setup", "Last Save Folder"));
    EXPECT_TRUE(IsSettingsKey("Bake", "Fill Unseen"));
    EXPECT_TRUE(IsSettingsKey("Source", "Align Keep Aspect"));
    EXPECT_TRUE(IsSettingsKey("Source", "Lining-Up Aids"));
    EXPECT_TRUE(IsSettingsKey("Source", "Align Refines Distance"));
    EXPECT_TRUE(IsSettingsKey("Recent", "Object 1"));
    EXPECT_TRUE(IsSettingsKey("Recent", "Object 10"));
    // Recent objects are numbered 1 to 10 without a sign, so 0, 11 and +1 are all refused. The
    // other rows show that a key must stand in its own section and that letter case counts.
    for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{{"Recent", "Object 0"},
                                                                                       {"Recent", "Object 11"},
                                                                                       {"Recent", "Object +1"},
                                                                                       {"Recent", "Object"},
                                                                                       {"Shading", "TxWidth"},
                                                                                       {"", "TxWidth"},
                                                                                       {"Setup", "txwidth"}})
        EXPECT_FALSE(IsSettingsKey(section, key)) << section << "/" << key;
}

// The two keys go through different virtual calls, SoDir through ReadInteger and Web Site through
// ReadText. In both cases the exception must reach the caller and the store must still be closed,
// with "close" as its last log entry.
TEST(SettingsLoad, StoreIsClosedWhenAReadThrows)
{
    for (const char* key : {"SoDir", "Web Site"}) {
        SCOPED_TRACE(key);
        FailingStore store(key);
        TSettings settings;
        EXPECT_THROW(LoadSettings(settings, store), std::runtime_error);
        EXPECT_FALSE(store.IsOpen());
        ASSERT_FALSE(store.Log().empty());
        EXPECT_EQ(store.Log().back(), "close");
    }
}

// Fixes the form in which each kind of setting is first written to an empty store: integers as
// numbers, floats as eight raw bytes, and booleans as the text "0" or "1". The expected values are
// the built-in ones after clamping, hence a zoom of 1.1 and not 1.02.
TEST(SettingsSave, WritesEveryKeyInOrderInItsForm)
{
    MemorySettingsStore store;
    TSettings settings;
    SaveSettings(settings, store, false);
    EXPECT_EQ(store.Log(), ExpectedLog("open write", "write"));
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.Size(), 25u);
    EXPECT_EQ(store.Size(), std::size(kSettingsKeyOrder));

    struct Case {
        const char* section;
        const char* key;
        TStoreValue expected;
    };
    const Case cases[] = {
        {"Setup", "TxWidth", 512},
        {"Setup", "MeshTexure", std::string("1")},
        {"Setup", "FullBright", std::string("1")},
        {"Setup", "RotateX", FloatBytes(0.0)},
        {"Setup", "RotateY", FloatBytes(0.0)},
        {"Setup", "RotateZ", FloatBytes(0.0)},
        {"Setup", "PreViewZoom", FloatBytes(1.1)},
        {"Setup", "SoDir", 4},
        {"Shading", "Ka", FloatBytes(0.9)},
        {"Shading", "Kd", FloatBytes(0.3)},
        {"Shading", "Ks", FloatBytes(0.1)},
        {"Shading", "Kp", FloatBytes(0.0)},
        {"Shading", "ShadingType", 2},
        {"Shading", "LightingType", 1},
        {"Shading", "SelfShadow", std::string("1")},
        {"Bake", "Type", 0},
        {"Setup", "File OverWrite", std::string("0")},
        {"Setup", "useDirect2D", std::string("0")},
        {"Setup", "Edit Scale Factor", FloatBytes(1.15)},
        {"Setup", "Edit Scale Max", FloatBytes(2040.0)},
        {"Setup", "Edit Scale Min", FloatBytes(127.5)},
        {"Setup", "SoObjWidth", 128},
        {"Setup", "DepthMapWidth", 1024},
        {"Setup", "Maximized Window", std::string("0")},
        {"Setup", "Web Site", std::string(kDefaultWebSite)},
    };
    // Ties the table to the key list, so a newly added key fails here until a row with its
    // expected form is added.
    ASSERT_EQ(std::size(cases), std::size(kSettingsKeyOrder));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const TStoreValue* value = store.Find(c.section, c.key);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(*value == c.expected);
    }
}

// The window state is passed in by the caller, and that argument is what gets written. Running all
// four combinations shows that the field of the struct has no influence and is not changed to
// match.
TEST(SettingsSave, MaximizedWindowComesFromTheArgument)
{
    for (const bool field : {false, true}) {
        for (const bool argument : {false, true}) {
            MemorySettingsStore store;
            TSettings settings;
            settings.MaximizedWindow = field;
            SaveSettings(settings, store, argument);
            const TStoreValue* value = store.Find("Setup", "Maximized Window");
            ASSERT_NE(value, nullptr);
            EXPECT_TRUE(*value == TStoreValue(std::string(argument ? "1" : "0")));
            EXPECT_EQ(settings.MaximizedWindow, field);
        }
    }
}

// Saving clamps the caller's own struct, not a copy, so the program goes on with the same numbers
// that were stored. Kp 80 becomes 50 both in the struct and in the store.
TEST(SettingsSave, ClampsBeforeWriting)
{
    MemorySettingsStore store;
    TSettings settings;
    settings.Kp = 80.0;
    settings.TxWidth = 1000;
    settings.SoDir = -3;
    SaveSettings(settings, store, false);
    EXPECT_EQ(settings.Kp, 50.0);
    // Find returns nullptr for a missing key. Dereferencing directly is acceptable after a full
    // save, which has written all of these keys.
    EXPECT_TRUE(*store.Find("Shading", "Kp") == TStoreValue(FloatBytes(50.0)));
    EXPECT_TRUE(*store.Find("Setup", "TxWidth") == TStoreValue(512));
    EXPECT_TRUE(*store.Find("Setup", "SoDir") == TStoreValue(0));
}

// Loads a store with mixed forms and saves it again. The form an integer is written in depends on
// what the store already holds for that key, so the values have to be seeded before the save.
TEST(SettingsSave, KeepsTheFormOfExistingValues)
{
    MemorySettingsStore store;
    store.Set("Setup", "TxWidth", std::string("1024"));
    store.Set("Setup", "SoObjWidth", std::string("abc"));
    store.Set("Setup", "DepthMapWidth", TBytes{1, 2});
    store.Set("Setup", "MeshTexure", 5);
    store.Set("Shading", "SelfShadow", 0);
    store.Set("Setup", "Web Site", 42);
    TSettings settings;
    LoadSettings(settings, store);
    EXPECT_EQ(settings.TxWidth, 1024);
    // The text "abc" is no number, so the built-in width of 128 stays.
    EXPECT_EQ(settings.SoObjWidth, 128);
    EXPECT_TRUE(settings.MeshTexure);
    EXPECT_FALSE(settings.SelfShadow);
    EXPECT_EQ(settings.WebSite, "42");

    SaveSettings(settings, store, false);
    // Integers that exist as text stay text; booleans are always "0"/"1"; other forms are replaced.
    EXPECT_TRUE(*store.Find("Setup", "TxWidth") == TStoreValue(std::string("1024")));
    // The form follows the kind of the old value, not whether it could be parsed: "abc" was text,
    // so 128 is written as text. Raw bytes, as for DepthMapWidth below, give way to a number.
    EXPECT_TRUE(*store.Find("Setup", "SoObjWidth") == TStoreValue(std::string("128")));
    EXPECT_TRUE(*store.Find("Setup", "DepthMapWidth") == TStoreValue(1024));
    EXPECT_TRUE(*store.Find("Setup", "MeshTexure") == TStoreValue(std::string("1")));
    EXPECT_TRUE(*store.Find("Shading", "SelfShadow") == TStoreValue(std::string("0")));
    EXPECT_TRUE(*store.Find("Setup", "SoDir") == TStoreValue(4)) << "a new integer is a number";
    EXPECT_TRUE(*store.Find("Setup", "Web Site") == TStoreValue(std::string("42"))) << "text is always text";
}

// The argument true matters: the window state is written from it and not from the struct, so it
// has to agree with UnusualSettings for the comparison to succeed.
TEST(SettingsSave, RoundTripsThroughTheStore)
{
    MemorySettingsStore store;
    TSettings saved = UnusualSettings();
    SaveSettings(saved, store, true);
    TSettings loaded;
    LoadSettings(loaded, store);
    ExpectSameSettings(loaded, UnusualSettings());
}

// Kd fails in WriteFloat, midway through the keys. Ks comes later in the order, so its absence
// shows that the exception ended the writing at once.
TEST(SettingsSave, StoreIsClosedWhenAWriteThrows)
{
    FailingStore store("Kd");
    TSettings settings;
    EXPECT_THROW(SaveSettings(settings, store, false), std::runtime_error);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.Log().back(), "close");
    EXPECT_EQ(store.Find("Shading", "Ks"), nullptr) << "writing stops at the failure";
}

// Web Site is the last of the 25 keys and goes through WriteText. The 24 earlier values are
// already in the store: a failed save is not rolled back.
TEST(SettingsSave, StoreIsClosedWhenATextWriteThrows)
{
    FailingStore store("Web Site");
    TSettings settings;
    EXPECT_THROW(SaveSettings(settings, store, false), std::runtime_error);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(store.Log().back(), "close");
    EXPECT_EQ(store.Find("Setup", "Web Site"), nullptr);
    EXPECT_EQ(store.Size(), 24u) << "every key before it was written";
}

// A store may fail on closing after each write has succeeded. Saving must turn that into an
// exception that carries the store's location, because otherwise the caller would take the
// settings as saved.
TEST(SettingsSave, FailedCloseIsAnErrorNamingTheStore)
{
    MemorySettingsStore store;
    store.SetCloseFails(true);
    TSettings settings;
    try {
        SaveSettings(settings, store, false);
        // FAIL records the failure and returns from the test, so this line is reached when the
        // failed close went unreported.
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(store.Location()), std::string::npos) << error.what();
    }
    EXPECT_FALSE(store.IsOpen());
    // Loading writes nothing, so the same failure is no error there.
    EXPECT_NO_THROW(LoadSettings(settings, store));
}

// Covers the range of each float setting, with values below, above, inside and on the limits. The
// pointer to member lets one loop serve all fields, each run starting from a fresh TSettings.
TEST(SettingsClamp, Floats)
{
    struct Case {
        const char* name;
        double TSettings::*field;
        double input;
        double expected;
    };
    // NaN goes to the minimum, as no ordinary comparison places it below or above a range: RotateX
    // gives -180 and Ks gives 0. The infinities go to the nearer end, so Kp becomes 0 or 50.
    const Case cases[] = {
        {"RotateX above", &TSettings::RotateX, 200.0, 180.0},
        {"RotateX below", &TSettings::RotateX, -200.0, -180.0},
        {"RotateX NaN", &TSettings::RotateX, kNaN, -180.0},
        {"RotateX at maximum", &TSettings::RotateX, 180.0, 180.0},
        {"RotateY at minimum", &TSettings::RotateY, -180.0, -180.0},
        {"RotateY above", &TSettings::RotateY, 180.5, 180.0},
        {"RotateZ below", &TSettings::RotateZ, -181.0, -180.0},
        {"RotateZ inside", &TSettings::RotateZ, 90.0, 90.0},
        {"PreViewZoom built-in", &TSettings::PreViewZoom, 1.02, 1.1},
        {"PreViewZoom above", &TSettings::PreViewZoom, 1.6, 1.5},
        {"PreViewZoom inside", &TSettings::PreViewZoom, 1.3, 1.3},
        {"Edit Scale Factor below", &TSettings::EditScaleFactor, 0.5, 1.0},
        {"Edit Scale Factor above", &TSettings::EditScaleFactor, 3.0, 2.0},
        {"Edit Scale Max below", &TSettings::EditScaleMax, 1000.0, 1530.0},
        {"Edit Scale Max above", &TSettings::EditScaleMax, 3000.0, 2677.5},
        {"Edit Scale Min below", &TSettings::EditScaleMin, 100.0, 127.5},
        {"Edit Scale Min above", &TSettings::EditScaleMin, 400.0, 382.5},
        {"Ka below", &TSettings::Ka, -0.5, 0.0},
        {"Kd above", &TSettings::Kd, 2.0, 1.0},
        {"Ks NaN", &TSettings::Ks, kNaN, 0.0},
        {"Kp above", &TSettings::Kp, 80.0, 50.0},
        {"Kp at maximum", &TSettings::Kp, 50.0, 50.0},
        {"Kp minus infinity", &TSettings::Kp, -kInf, 0.0},
        {"Kp infinity", &TSettings::Kp, kInf, 50.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSettings settings;
        settings.*c.field = c.input;
        ClampSettings(settings);
        EXPECT_EQ(settings.*c.field, c.expected);
    }
}

// TxWidth is a choice among 512, 1024 and 2048, and anything else becomes 512, so 4096 does not
// turn into 2048. The other integers have plain ranges: DepthMapWidth keeps 700 and brings 4096
// down to 2048.
TEST(SettingsClamp, Integers)
{
    struct Case {
        const char* name;
        std::int32_t TSettings::*field;
        std::int32_t input;
        std::int32_t expected;
    };
    // The two extremes check that clamping compares values directly, without arithmetic that could
    // overflow.
    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"TxWidth 1000", &TSettings::TxWidth, 1000, 512},
        {"TxWidth 2048", &TSettings::TxWidth, 2048, 2048},
        {"TxWidth 1024", &TSettings::TxWidth, 1024, 1024},
        {"TxWidth 512", &TSettings::TxWidth, 512, 512},
        {"TxWidth 4096", &TSettings::TxWidth, 4096, 512},
        {"TxWidth 0", &TSettings::TxWidth, 0, 512},
        {"SoDir 6", &TSettings::SoDir, 6, 5},
        {"SoDir -3", &TSettings::SoDir, -3, 0},
        {"SoDir lowest", &TSettings::SoDir, kMin, 0},
        {"SoDir highest", &TSettings::SoDir, kMax, 5},
        {"DepthMapWidth 4096", &TSettings::DepthMapWidth, 4096, 2048},
        {"DepthMapWidth 100", &TSettings::DepthMapWidth, 100, 512},
        {"DepthMapWidth 700", &TSettings::DepthMapWidth, 700, 700},
        {"SoObjWidth 64", &TSettings::SoObjWidth, 64, 128},
        {"SoObjWidth 2000", &TSettings::SoObjWidth, 2000, 1024},
        {"SoObjWidth 256", &TSettings::SoObjWidth, 256, 256},
        {"Type 2", &TSettings::Type, 2, 1},
        {"Type -1", &TSettings::Type, -1, 0},
        {"ShadingType 3", &TSettings::ShadingType, 3, 2},
        {"ShadingType -1", &TSettings::ShadingType, -1, 0},
        {"LightingType 4", &TSettings::LightingType, 4, 3},
        {"LightingType 3", &TSettings::LightingType, 3, 3},
        {"LightingType -9", &TSettings::LightingType, -9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSettings settings;
        settings.*c.field = c.input;
        ClampSettings(settings);
        EXPECT_EQ(settings.*c.field, c.expected);
    }
}

// Runs over both ends of the valid indices 0 to 5. Clamping has to settle SoDir first and then
// copy the matching table entry, so that the two fields never disagree afterwards.
TEST(SettingsClamp, CurrentDirectionFollowsSoDir)
{
    for (std::int32_t soDir = -2; soDir <= 8; ++soDir) {
        SCOPED_TRACE(soDir);
        TSettings settings;
        settings.SoDir = soDir;
        // Starts from a direction that clamping has to replace, so a skipped update cannot pass by
        // chance.
        settings.CurrentDirection = {9, 9, 9, 0.0, 0.0, 0.0};
        ClampSettings(settings);
        // Works out the expected index without using the code under test: -2 gives 0, 3 stays 3
        // and 8 gives 5.
        const std::int32_t expected = soDir < 0 ? 0 : soDir > 5 ? 5 : soDir;
        EXPECT_EQ(settings.SoDir, expected);
        EXPECT_TRUE(SameDirection(settings.CurrentDirection, DirectionTable[std::size_t(expected)]));
    }
}

// Other tests compare loaded or saved settings with UnusualSettings and depend on this result. A
// value changed there must stay in range, and its CurrentDirection must match its SoDir.
TEST(SettingsClamp, InRangeSettingsAreUnchanged)
{
    TSettings settings = UnusualSettings();
    ClampSettings(settings);
    ExpectSameSettings(settings, UnusualSettings());
}

// The whole text has to be one decimal number with at most one sign; spaces, a fraction or a
// hexadecimal prefix give nullopt. Of the two limits, 2147483647 still fits and 2147483648 is one
// too many, so it is refused rather than wrapped.
TEST(StoredValues, ParseInteger)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"512", 512},
        {"-17", -17},
        {"+17", 17},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
        {"0x10", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseStoredInteger(c.text), c.expected);
    }
}

// Fixes the byte order of stored floats, low byte first, so a store can be read wherever it was
// written. A length other than eight is refused, as the seven-byte call shows.
TEST(StoredValues, FloatBytesAreLittleEndianAndKeepBitPatterns)
{
    const TBytes one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(FloatBytes(1.0), one);
    EXPECT_EQ(DecodeStoredFloat(one.data(), one.size()), 1.0);
    EXPECT_EQ(DecodeStoredFloat(one.data(), 7), std::nullopt);

    const double values[] = {0.0, -0.0, 1.1, -2677.5, kInf, -kInf, kNaN, std::numeric_limits<double>::denorm_min()};
    for (const double value : values) {
        const TBytes bytes = FloatBytes(value);
        const std::optional<double> back = DecodeStoredFloat(bytes.data(), bytes.size());
        ASSERT_TRUE(back.has_value());
        // Comparing with == would reject NaN against itself and accept 0.0 for -0.0, so the bits
        // are compared instead.
        EXPECT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << value;
    }
}

// Checks the rules of the store that the other tests lean on: reads and writes outside an open
// store throw. The final log begins with "open read", which shows that refused calls leave no
// trace in it.
TEST(MemoryStore, RefusesUseOutsideOpenAndClose)
{
    MemorySettingsStore store;
    EXPECT_THROW(store.ReadInteger("Setup", "TxWidth", 1), std::logic_error);
    EXPECT_THROW(store.WriteFloat("Setup", "Ka", 1.0), std::logic_error);
    EXPECT_THROW(store.ReadText("Setup", "Web Site"), std::logic_error);
    EXPECT_THROW(store.WriteText("Setup", "Web Site", "x"), std::logic_error);
    EXPECT_EQ(store.Size(), 0u);
    store.Open(false);
    // A second Open is refused even in the other mode, and the store stays open for the reads that
    // follow.
    EXPECT_THROW(store.Open(true), std::logic_error);
    EXPECT_EQ(store.ReadInteger("Setup", "TxWidth", 7), 7);
    EXPECT_EQ(store.ReadText("Setup", "Web Site"), std::nullopt);
    EXPECT_TRUE(store.Close());
    EXPECT_TRUE(store.Close()) << "a second close does nothing";
    EXPECT_EQ(store.Log(),
              (std::vector<std::string>{"open read", "read Setup/TxWidth", "read Setup/Web Site", "close"}));
}

// Writing text replaces a number or raw bytes under the same key, and reading is permitted while
// the store is open for writing. The text is neither converted nor checked for encoding.
TEST(MemoryStore, TextIsKeptAsWrittenAndReplacesOtherForms)
{
    MemorySettingsStore store;
    store.Set("Setup", "Number", 5);
    store.Set("Setup", "Bytes", TBytes{1, 2, 3});
    // The length is passed because the text contains a zero byte, at which the constructor taking
    // just a pointer would stop.
    const std::string notUtf8 = std::string("a\0b\xff", 4);
    store.Open(true);
    store.WriteText("Setup", "Number", "five");
    store.WriteText("Setup", "Bytes", "");
    store.WriteText("Setup", "Raw", notUtf8);
    EXPECT_EQ(store.ReadText("Setup", "Number"), "five");
    EXPECT_EQ(store.ReadText("Setup", "Raw"), notUtf8);
    // The stored "five" cannot be parsed, so the fallback 9 comes back. The attempt still counts
    // as a read in the log below.
    EXPECT_EQ(store.ReadInteger("Setup", "Number", 9), 9) << "text that is no number";
    EXPECT_TRUE(store.Close());
    EXPECT_TRUE(*store.Find("Setup", "Number") == TStoreValue(std::string("five")));
    EXPECT_TRUE(*store.Find("Setup", "Bytes") == TStoreValue(std::string()));
    EXPECT_EQ(store.Log(),
              (std::vector<std::string>{"open write", "write Setup/Number", "write Setup/Bytes", "write Setup/Raw",
                                        "read Setup/Number", "read Setup/Raw", "read Setup/Number", "close"}));
}

} // namespace

namespace {

// Every seam setting away from its built-in value (the blend and the matching are on by default).
TSettings SeamSettings()
{
    // Besides differing from the built-in values, the numbers must lie within their ranges, 30 to
    // 89 for the limit and 1 to 16 for the sharpness, or loading would clamp them and the round
    // trip would fail.
    TSettings s;
    s.Blend = 0;
    s.BlendLimit = 62.5;
    s.BlendSharpness = 4.0;
    s.MatchColours = false;
    s.SourceAlpha = true;
    s.FillUnseen = true;
    s.EvenLighting = true;
    s.DropHighlights = true;
    return s;
}

// Counterpart of ExpectSameSettings for the blend group. Layout and the switches of section Source
// are not compared; they have tests of their own.
void ExpectSameSeamSettings(const TSettings& actual, const TSettings& expected)
{
    EXPECT_EQ(actual.Blend, expected.Blend);
    EXPECT_EQ(actual.BlendLimit, expected.BlendLimit);
    EXPECT_EQ(actual.BlendSharpness, expected.BlendSharpness);
    EXPECT_EQ(actual.MatchColours, expected.MatchColours);
    EXPECT_EQ(actual.SourceAlpha, expected.SourceAlpha);
    EXPECT_EQ(actual.FillUnseen, expected.FillUnseen);
    EXPECT_EQ(actual.EvenLighting, expected.EvenLighting);
    EXPECT_EQ(actual.DropHighlights, expected.DropHighlights);
}

} // namespace

// An optional setting is written if it differs from its built-in value or if the store already
// holds its key. Neither is true here, so the store ends with just the keys of the full save.
TEST(OptionalSettings, BuiltInValuesLeaveAStoreThatNeverHeldThemAsItWas)
{
    MemorySettingsStore store;
    TSettings settings;
    SaveSettings(settings, store, false);
    SaveOptionalSettings(settings, store);
    EXPECT_EQ(store.Size(), std::size(kSettingsKeyOrder));
    EXPECT_EQ(store.Find("Bake", "Blend"), nullptr);
    EXPECT_EQ(store.Find("Bake", "Blend Limit"), nullptr);
}

// Seven of these settings would look right after a load that did nothing if the starting struct
// were chosen badly, so each half loads into a struct holding the opposite values. The first half
// also fixes the stored forms, which are the same as for the full save.
TEST(OptionalSettings, RoundTripInSectionBakeAndReturnToTheirBuiltInValues)
{
    MemorySettingsStore store;
    TSettings saved = SeamSettings();
    SaveOptionalSettings(saved, store);
    EXPECT_TRUE(*store.Find("Bake", "Blend") == TStoreValue(0));
    EXPECT_TRUE(*store.Find("Bake", "Blend Limit") == TStoreValue(FloatBytes(62.5)));
    EXPECT_TRUE(*store.Find("Bake", "Blend Sharpness") == TStoreValue(FloatBytes(4.0)));
    EXPECT_TRUE(*store.Find("Bake", "Match Colours") == TStoreValue(std::string("0")));
    EXPECT_TRUE(*store.Find("Bake", "Source Alpha") == TStoreValue(std::string("1")));
    EXPECT_TRUE(*store.Find("Bake", "Fill Unseen") == TStoreValue(std::string("1")));
    EXPECT_TRUE(*store.Find("Bake", "Even Lighting") == TStoreValue(std::string("1")));
    EXPECT_TRUE(*store.Find("Bake", "Drop Highlights") == TStoreValue(std::string("1")));
    TSettings loaded;
    LoadOptionalSettings(loaded, store);
    ExpectSameSeamSettings(loaded, saved);

    // Back at the built-in values: the keys the store holds follow, so the next load agrees.
    TSettings builtIn;
    // The values are built-in again, yet they must be written: the keys exist now, and leaving
    // them would bring the old seam settings back on the next load.
    SaveOptionalSettings(builtIn, store);
    TSettings again = SeamSettings();
    LoadOptionalSettings(again, store);
    ExpectSameSeamSettings(again, TSettings());
}

// A store written by a version whose blend was the stack: the keys it holds keep their values
// through a load and the saves at exit; a key it lacks takes the blend's default.
struct UpgradeCase {
    const char* Name;
    // An empty optional means that the key is absent from the store before loading, which is
    // different from a stored zero.
    std::optional<TStoreValue> Blend, Match;
    std::int32_t ExpectedBlend;
    bool ExpectedMatch;
};

// Prints a row by name in failure messages instead of as raw bytes.
void PrintTo(const UpgradeCase& c, std::ostream* out) { *out << c.Name; }

class BlendUpgradeTest : public ::testing::TestWithParam<UpgradeCase> {};

// Loads, runs both saves in turn, and loads again. The full save matters here, as it removes keys
// that IsSettingsKey does not accept and would lose the choice if these were not among them.
TEST_P(BlendUpgradeTest, KeepsWhatTheStoreHoldsAndTakesTheBlendWhereItHoldsNothing)
{
    const UpgradeCase& c = GetParam();
    MemorySettingsStore store;
    if (c.Blend)
        store.Set("Bake", "Blend", *c.Blend);
    if (c.Match)
        store.Set("Bake", "Match Colours", *c.Match);
    TSettings loaded;
    LoadOptionalSettings(loaded, store);
    EXPECT_EQ(loaded.Blend, c.ExpectedBlend);
    EXPECT_EQ(loaded.MatchColours, c.ExpectedMatch);

    SaveOptionalSettings(loaded, store);
    SaveSettings(loaded, store, false);
    // A key is present afterwards if it was there before or if its value is not the built-in one.
    // For the row OnlyMatchOff, Blend was absent and is 1, so it stays absent, while Match Colours
    // was stored and stays.
    EXPECT_EQ(store.Find("Bake", "Blend") != nullptr, c.Blend.has_value() || c.ExpectedBlend != 1);
    EXPECT_EQ(store.Find("Bake", "Match Colours") != nullptr, c.Match.has_value() || !c.ExpectedMatch);
    TSettings again;
    LoadOptionalSettings(again, store);
    EXPECT_EQ(again.Blend, c.ExpectedBlend);
    EXPECT_EQ(again.MatchColours, c.ExpectedMatch);
}

INSTANTIATE_TEST_SUITE_P(
    OptionalSettings, BlendUpgradeTest,
    ::testing::Values(UpgradeCase{"NeitherKey", std::nullopt, std::nullopt, 1, true},
                      UpgradeCase{"StackAndNoMatchWritten", TStoreValue(0), TStoreValue(std::string("0")), 0, false},
                      UpgradeCase{"StackAsText", TStoreValue(std::string("0")), std::nullopt, 0, true},
                      UpgradeCase{"OnlyMatchOff", std::nullopt, TStoreValue(0), 1, false},
                      UpgradeCase{"BothOnWritten", TStoreValue(1), TStoreValue(std::string("1")), 1, true}),
    [](const auto& row) { return std::string(row.param.Name); });

// The later switches of section Source, each with its built-in value.
struct SourceSwitchCase {
    // Key is the name within section Source and also supplies the name of the test; Field is the
    // member that the key is expected to drive.
    const char* Key;
    bool TSettings::*Field;
    bool BuiltIn;
};

class SourceSwitchTest : public ::testing::TestWithParam<SourceSwitchCase> {};

// Follows one switch through its life in the store: absent while built-in, written when flipped,
// kept by the full save, and rewritten when turned back. Rows with either built-in value are
// needed, as the text written for a flip depends on it.
TEST_P(SourceSwitchTest, IsWrittenOnceTurnedAwayFromItsBuiltInValueAndSurvivesTheFullSave)
{
    const char* const key = GetParam().Key;
    bool TSettings::*const field = GetParam().Field;
    const bool builtInValue = GetParam().BuiltIn;
    const TStoreValue builtInText(std::string(builtInValue ? "1" : "0")),
        flippedText(std::string(builtInValue ? "0" : "1"));
    MemorySettingsStore store;
    TSettings builtIn;
    EXPECT_EQ(builtIn.*field, builtInValue);
    SaveOptionalSettings(builtIn, store);
    EXPECT_EQ(store.Size(), 0u);

    TSettings flipped;
    flipped.*field = !builtInValue;
    SaveOptionalSettings(flipped, store);
    ASSERT_NE(store.Find("Source", key), nullptr);
    EXPECT_TRUE(*store.Find("Source", key) == flippedText);
    EXPECT_EQ(store.Size(), 1u) << "only the switch turned is written";
    // The full save at exit keeps the key, as one the program reads.
    SaveSettings(flipped, store, false);
    TSettings loaded;
    LoadOptionalSettings(loaded, store);
    EXPECT_EQ(loaded.*field, !builtInValue);

    // Turned back, the key the store holds follows, so the next load agrees.
    SaveOptionalSettings(builtIn, store);
    EXPECT_TRUE(*store.Find("Source", key) == builtInText);
    TSettings again;
    // Starts from the flipped value, so the check fails unless the load really takes the value
    // from the store.
    again.*field = !builtInValue;
    LoadOptionalSettings(again, store);
    EXPECT_EQ(again.*field, builtInValue);
}

INSTANTIATE_TEST_SUITE_P(OptionalSettings, SourceSwitchTest,
                         ::testing::Values(SourceSwitchCase{"Align Keep Aspect", &TSettings::AlignKeepAspect, true},
                                           SourceSwitchCase{"Lining-Up Aids", &TSettings::LiningUpAids, true},
                                           SourceSwitchCase{"Align Refines Distance", &TSettings::AlignRefinesDistance,
                                                            false}),
                         [](const auto& row) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name, while the keys hold spaces and hyphens. "Lining-Up Aids"
                             // becomes "LiningUpAids"; the names must remain distinct after this.
                             std::string name = row.param.Key;
                             // std::isalnum is undefined for negative values other than EOF, and
                             // plain char may be signed, hence the cast.
                             std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

// Loading the optional settings clamps just as the full load does. In the second row 95, 20 and 7
// become 89, 16 and 1; in the third, both NaN floats go to their minimums, 30 and 1.
TEST(OptionalSettings, LoadingClampsTheLimitTheSharpnessAndTheMode)
{
    struct Case {
        double limit, sharpness;
        std::int32_t blend;
        double expectedLimit, expectedSharpness;
        std::int32_t expectedBlend;
    };
    const Case cases[] = {
        {10, 0.5, -1, 30, 1, 0},
        {95, 20, 7, 89, 16, 1},
        {kNaN, kNaN, 1, 30, 1, 1},
        {45, 3, 0, 45, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.sharpness) + " " + std::to_string(c.blend));
        MemorySettingsStore store;
        store.Set("Bake", "Blend Limit", FloatBytes(c.limit));
        store.Set("Bake", "Blend Sharpness", FloatBytes(c.sharpness));
        store.Set("Bake", "Blend", c.blend);
        TSettings settings;
        LoadOptionalSettings(settings, store);
        EXPECT_EQ(settings.BlendLimit, c.expectedLimit);
        EXPECT_EQ(settings.BlendSharpness, c.expectedSharpness);
        EXPECT_EQ(settings.Blend, c.expectedBlend);
    }
    // A float in the wrong form keeps the value and says where, as for the other settings.
    MemorySettingsStore store;
    store.Set("Bake", "Blend Limit", std::string("60"));
    std::ostringstream report;
    TSettings settings;
    LoadOptionalSettings(settings, store, report);
    // The text "60" would be within the range, but it is not eight raw bytes, so the built-in 75
    // stays.
    EXPECT_EQ(settings.BlendLimit, 75.0);
    EXPECT_NE(report.str().find("Bake/Blend Limit"), std::string::npos) << report.str();
}

// Object/Layout is written only once changed, reads back, and is held to file (0) or auto (1).
TEST(OptionalSettings, LayoutRoundTripsAndIsClamped)
{
    MemorySettingsStore store;
    TSettings settings;
    SaveOptionalSettings(settings, store);
    EXPECT_EQ(store.Find("Object", "Layout"), nullptr);
    settings.Layout = 1;
    SaveOptionalSettings(settings, store);
    EXPECT_TRUE(*store.Find("Object", "Layout") == TStoreValue(1));
    TSettings loaded;
    LoadOptionalSettings(loaded, store);
    EXPECT_EQ(loaded.Layout, 1);
    // Without this the next full save would remove the key as unknown and the choice would be
    // lost.
    EXPECT_TRUE(IsSettingsKey("Object", "Layout"));
    store.Set("Object", "Layout", TStoreValue(7));
    LoadOptionalSettings(loaded, store);
    EXPECT_EQ(loaded.Layout, 1);
    store.Set("Object", "Layout", TStoreValue(-3));
    LoadOptionalSettings(loaded, store);
    EXPECT_EQ(loaded.Layout, 0);
}
