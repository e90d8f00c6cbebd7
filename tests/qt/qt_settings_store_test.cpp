/*
 * These tests put settings into INI files in temporary folders, through the store or as
 * hand-written text, and compare what comes back with what the file's text holds. Many read a file
 * twice: under its own name, where QSettings still has its typed values, and as a renamed copy
 * that has to be parsed. A store has to be opened before its values are read or written, and
 * closed before a test looks at the file. SaveSettings and LoadSettings open and close it
 * themselves, so they are handed a closed store. The later tests put links, pipes, oversized files
 * and foreign keys at the settings' path.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include "app/qt_settings_store.h"
#include "../test_support.h"

namespace {

// QSettings takes the XDG config folder once, on first use: point it at a temporary folder
// before any test runs, so that no test can touch the real user's settings.
const std::string kConfigHome = [] {
    const std::string dir = MakeTempDir("qt-settings-home");
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // The same path is kept for the last user-store test, which builds the expected location from
    // it.
    return dir;
}();

// QSettings keeps, per process, what it last wrote to a file and hands back those typed values
// while the file is unchanged. A copy under a new name is parsed from its text, as the next run
// of the program would see it.
std::string FreshCopy(const std::string& path)
{
    // The number makes each copy's name new to the process. With a repeated name QSettings could
    // answer from its cache, and copy_file would throw because the target exists.
    static int counter = 0;
    // For "/t/TEXORA3.conf" the first call gives "/t/TEXORA3.conf.copy0.conf". The copy lies in
    // the same folder as the original, so tests that count the folder's entries have to count it
    // too.
    const std::string copy = path + ".copy" + std::to_string(counter++) + ".conf";
    std::filesystem::copy_file(path, copy);
    return copy;
}

// The groups of an INI file and, per group, its lines "key=value" (key as written in the file).
std::map<std::string, std::map<std::string, std::string>> ParseIni(const std::string& text)
{
    // Keys and values stay exactly as the file spells them, with escapes and quotes, so the tests
    // can check QSettings' notation and not just the decoded value.
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::istringstream in(text);
    std::string line, group;
    while (std::getline(in, line)) {
        // The size test comes first because front() and back() are undefined on an empty line. A
        // header without its closing bracket, such as "[Setup", is not taken as a group.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            group = line.substr(1, line.size() - 2);
            // Naming the group creates it even if no key follows, so groups.size() also counts
            // empty sections.
            groups[group];
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            // The split is at the first '=', so a value may hold more of them: Web%20Site="k=v;x"
            // gives the key Web%20Site and the value "k=v;x" with its quotes. A repeated key keeps
            // its last value, and keys before the first header land in the group with the empty
            // name.
            groups[group][line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return groups;
}

// Comparing the bytes is stricter than ==: it tells 0.0 from -0.0, lets a NaN equal itself, and
// notices a last digit lost by a detour through decimal text.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder and
// no settings file in it.
class QtSettingsStoreTest : public ::testing::Test {
protected:
    std::string dir_ = MakeTempDir("qt-settings");
    // Has to stay below dir_: members are initialised in the order of declaration, and this one is
    // built from dir_.
    std::string path_ = dir_ + "/TEXORA3.conf";
};

// Saves values that differ from the built-in ones where it matters and loads them twice, from
// QSettings' cache and from a parsed copy. A field that was skipped on either way would show its
// built-in value, for example 512 instead of 1024 for TxWidth.
TEST_F(QtSettingsStoreTest, EverySettingRoundTripsThroughTheFile)
{
    TSettings saved = UnusualSettings();
    saved.MaximizedWindow = false; // so that the value read back can only come from the argument
    QtSettingsStore writer(path_);
    SaveSettings(saved, writer, true);

    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "parsed from the file" : "as QSettings keeps it");
        // The first pass reuses the written path and so meets the typed values QSettings
        // remembers. The second pass has to decode the text, which is where an escaping error
        // would show.
        QtSettingsStore reader(fresh ? FreshCopy(path_) : path_);
        TSettings loaded;
        std::ostringstream report;
        LoadSettings(loaded, reader, report);
        // An empty report means that no stored float was found in a wrong form.
        EXPECT_EQ(report.str(), "");
        EXPECT_EQ(loaded.TxWidth, 1024);
        EXPECT_FALSE(loaded.MeshTexure);
        EXPECT_FALSE(loaded.FullBright);
        EXPECT_TRUE(SameBits(loaded.RotateX, saved.RotateX));
        EXPECT_TRUE(SameBits(loaded.RotateY, saved.RotateY));
        EXPECT_TRUE(SameBits(loaded.RotateZ, saved.RotateZ));
        EXPECT_TRUE(SameBits(loaded.PreViewZoom, saved.PreViewZoom));
        EXPECT_EQ(loaded.SoDir, 2);
        EXPECT_TRUE(SameBits(loaded.Ka, saved.Ka));
        EXPECT_TRUE(SameBits(loaded.Kd, saved.Kd));
        EXPECT_TRUE(SameBits(loaded.Ks, saved.Ks));
        EXPECT_TRUE(SameBits(loaded.Kp, saved.Kp));
        EXPECT_EQ(loaded.ShadingType, 1);
        EXPECT_EQ(loaded.LightingType, 3);
        EXPECT_FALSE(loaded.SelfShadow);
        EXPECT_EQ(loaded.Type, 1);
        EXPECT_TRUE(loaded.FileOverWrite);
        EXPECT_TRUE(loaded.UseDirect2D);
        EXPECT_TRUE(SameBits(loaded.EditScaleFactor, saved.EditScaleFactor));
        EXPECT_TRUE(SameBits(loaded.EditScaleMax, saved.EditScaleMax));
        EXPECT_TRUE(SameBits(loaded.EditScaleMin, saved.EditScaleMin));
        EXPECT_EQ(loaded.SoObjWidth, 512);
        EXPECT_EQ(loaded.DepthMapWidth, 2048);
        EXPECT_TRUE(loaded.MaximizedWindow) << "written from the argument";
        EXPECT_EQ(loaded.WebSite, saved.WebSite);
        // The file has no key for the direction itself. Loading has to derive it from SoDir, here
        // 2, so this checks that the two stay in step.
        EXPECT_EQ(loaded.CurrentDirection.DepthAxis, DirectionTable[2].DepthAxis);
    }
}

// Pins the file format itself: group names, spelling and stored form. Renaming a key here would
// make users' existing files lose that setting, which a round trip alone would not notice.
TEST_F(QtSettingsStoreTest, FileShowsTheGroupsAndKeyNames)
{
    TSettings settings;
    QtSettingsStore store(path_);
    SaveSettings(settings, store, false);

    struct Case {
        const char* group;
        const char* fileKey; // as QSettings writes it: spaces escaped
        // The whole value for numbers, switches and text. For floats it is just the "@ByteArray("
        // prefix, as the raw bytes after it are not spelled out.
        const char* valueStart;
    };
    const Case cases[] = {
        {"Setup", "TxWidth", "512"},
        {"Setup", "MeshTexure", "1"},
        {"Setup", "FullBright", "1"},
        {"Setup", "RotateX", "@ByteArray("},
        {"Setup", "RotateY", "@ByteArray("},
        {"Setup", "RotateZ", "@ByteArray("},
        {"Setup", "PreViewZoom", "@ByteArray("},
        {"Setup", "SoDir", "4"},
        {"Shading", "Ka", "@ByteArray("},
        {"Shading", "Kd", "@ByteArray("},
        {"Shading", "Ks", "@ByteArray("},
        {"Shading", "Kp", "@ByteArray("},
        {"Shading", "ShadingType", "2"},
        {"Shading", "LightingType", "1"},
        {"Shading", "SelfShadow", "1"},
        {"Bake", "Type", "0"},
        {"Setup", "File%20OverWrite", "0"},
        {"Setup", "useDirect2D", "0"},
        {"Setup", "Edit%20Scale%20Factor", "@ByteArray("},
        {"Setup", "Edit%20Scale%20Max", "@ByteArray("},
        {"Setup", "Edit%20Scale%20Min", "@ByteArray("},
        {"Setup", "SoObjWidth", "128"},
        {"Setup", "DepthMapWidth", "1024"},
        {"Setup", "Maximized%20Window", "0"},
        {"Setup", "Web%20Site", "https://example.org/texora/"},
    };
    // Together with the key count below this makes the list exact: the file holds as many keys as
    // the table, and each row is looked up, so an extra or a missing key fails.
    ASSERT_EQ(std::size(cases), 25u);
    // Ties the last row of the table to the constant, so a changed default address fails here with
    // a clear cause.
    EXPECT_EQ(std::string(kDefaultWebSite), "https://example.org/texora/");
    const auto groups = ParseIni(Content(path_));
    EXPECT_EQ(groups.size(), 3u);
    std::size_t keys = 0;
    for (const auto& [name, entries] : groups)
        keys += entries.size();
    EXPECT_EQ(keys, std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + "/" + c.fileKey);
        // Has to be an ASSERT: the at() below would throw for a missing group.
        ASSERT_EQ(groups.count(c.group), 1u);
        const auto& entries = groups.at(c.group);
        const auto it = entries.find(c.fileKey);
        ASSERT_NE(it, entries.end());
        // rfind with position 0 can match at the start alone, so this is a "starts with" test.
        EXPECT_EQ(it->second.rfind(c.valueStart, 0), 0u) << it->second;
        if (c.valueStart[0] != '@') {
            EXPECT_EQ(it->second, c.valueStart);
        }
    }
}

// Feeds the loader out-of-range numbers, words and floats written as decimal text, checks what
// each becomes, then saves and loads again to show that the repaired values are what the file now
// holds.
TEST_F(QtSettingsStoreTest, DamagedValuesAreRepaired)
{
    Touch(path_, "[Setup]\n"
                 "TxWidth=1000\n"
                 "SoObjWidth=abc\n"
                 "DepthMapWidth=4096\n"
                 "SoDir=-3\n"
                 "RotateX=45\n"
                 "PreViewZoom=1.25\n"
                 "MeshTexure=5\n"
                 "File%20OverWrite=1\n"
                 "[Shading]\n"
                 "Ka=@ByteArray(abc)\n"
                 "SelfShadow=0\n"
                 "LightingType=\" 2 \"\n"
                 "[Bake]\n"
                 "Type=7\n");
    TSettings settings;
    std::ostringstream report;
    {
        // The inner block ends this store before another one opens the same file for saving.
        QtSettingsStore store(path_);
        LoadSettings(settings, store, report);
    }
    EXPECT_EQ(settings.TxWidth, 512);
    EXPECT_EQ(settings.SoObjWidth, 128);
    // The built-in value is 1024, so 2048 shows that the oversized 4096 was brought down and not
    // simply discarded.
    EXPECT_EQ(settings.DepthMapWidth, 2048);
    // Likewise not the built-in 4: the negative number ends at 0, the low end.
    EXPECT_EQ(settings.SoDir, 0);
    EXPECT_EQ(settings.RotateX, 0.0);
    // The file said 1.25, which reads well as decimal text, but a float counts just in its form of
    // 8 raw bytes, so the built-in 1.1 stands.
    EXPECT_EQ(settings.PreViewZoom, 1.1);
    EXPECT_EQ(settings.Ka, 0.9);
    // Any number but 0 means true. The save below turns the 5 into a plain 1.
    EXPECT_TRUE(settings.MeshTexure);
    EXPECT_TRUE(settings.FileOverWrite);
    EXPECT_FALSE(settings.SelfShadow);
    // Quoting matters: the quotes keep the spaces as part of the text, while an unquoted " 77 " in
    // IntegerForms is trimmed and read as a number.
    EXPECT_EQ(settings.LightingType, 1) << "quoted text with spaces is not a number";
    // 7 becomes 1, although the built-in value is 0: again the nearest end and not the default.
    EXPECT_EQ(settings.Type, 1);

    // One line for each float that was not 8 raw bytes, naming its group and key.
    const std::string text = report.str();
    // RotateX, PreViewZoom and Ka. The integers that were repaired, such as TxWidth=1000, add no
    // line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    for (const char* key : {"Setup/RotateX", "Setup/PreViewZoom", "Shading/Ka"})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
    EXPECT_NE(text.find(path_), std::string::npos) << text;

    {
        QtSettingsStore store(path_);
        SaveSettings(settings, store, false);
    }
    const auto groups = ParseIni(Content(path_));
    EXPECT_EQ(groups.at("Setup").at("TxWidth"), "512");
    EXPECT_EQ(groups.at("Setup").at("SoObjWidth"), "128");
    EXPECT_EQ(groups.at("Setup").at("SoDir"), "0");
    EXPECT_EQ(groups.at("Setup").at("MeshTexure"), "1");
    EXPECT_EQ(groups.at("Bake").at("Type"), "1");
    // The decimal 45 has given way to the raw byte form, which is why the second load has nothing
    // to report.
    EXPECT_EQ(groups.at("Setup").at("RotateX").rfind("@ByteArray(", 0), 0u);

    TSettings again;
    std::ostringstream secondReport;
    // Read from a copy, so the result comes from the saved text and not from values QSettings
    // still remembers.
    QtSettingsStore store(FreshCopy(path_));
    LoadSettings(again, store, secondReport);
    EXPECT_EQ(secondReport.str(), "") << "the save repaired every value";
    EXPECT_EQ(again.PreViewZoom, 1.1);
    EXPECT_EQ(again.DepthMapWidth, 2048);
}

// Comparisons with NaN are false, so a range check written as two comparisons would let one
// through. The test writes NaN bytes through the store itself and expects loading to give each
// setting's lower limit.
TEST_F(QtSettingsStoreTest, NaNInTheFileBecomesTheMinimum)
{
    {
        QtSettingsStore store(path_);
        store.Open(true);
        store.WriteFloat("Shading", "Kp", std::nan(""));
        // Negated, so that a NaN with the other sign bit is covered as well.
        store.WriteFloat("Setup", "Edit Scale Max", -std::nan(""));
        ASSERT_TRUE(store.Close());
    }
    TSettings settings;
    QtSettingsStore store(FreshCopy(path_));
    LoadSettings(settings, store);
    EXPECT_EQ(settings.Kp, 0.0);
    EXPECT_EQ(settings.EditScaleMax, 1530.0);
}

// Raw bytes include zero, quotes, backslashes and control characters, which the INI text has to
// escape. Each byte value is sent through the file once to show that none is lost or changed.
TEST_F(QtSettingsStoreTest, EveryByteValueSurvivesTheFile)
{
    // Doubles whose bytes 0 to 6 run through all 256 values; byte 7 keeps them ordinary numbers.
    std::vector<double> values;
    int next = 0;
    // Seven bytes are used per number, so the loop makes 37 numbers and 259 bytes. The mask wraps
    // the last three, 256 to 258, to 0, 1 and 2.
    while (next < 256) {
        std::uint8_t bytes[8] = {};
        for (int i = 0; i < 7; ++i)
            bytes[i] = std::uint8_t(next++ & 0xFF);
        // As the top byte this gives a positive sign and an exponent field between 0x3F0 and
        // 0x3FF. The field is never all ones, so no infinity or NaN arises whatever byte 6 holds.
        bytes[7] = 0x3F;
        values.push_back(*DecodeStoredFloat(bytes, 8));
    }
    {
        QtSettingsStore store(path_);
        store.Open(true);
        for (std::size_t i = 0; i < values.size(); ++i)
            store.WriteFloat("Bytes", "Value " + std::to_string(i), values[i]);
        ASSERT_TRUE(store.Close());
    }
    QtSettingsStore store(FreshCopy(path_));
    store.Open(false);
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<double> back = store.ReadFloat("Bytes", "Value " + std::to_string(i));
        // An ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(SameBits(*back, values[i]));
    }
    // A missing float is nullopt and not 0.0, so the caller can tell it from a stored zero.
    EXPECT_EQ(store.ReadFloat("Bytes", "missing"), std::nullopt);
    store.Close();
}

// Covers which texts count as an integer, and shows that writing one works over whatever form
// stood there before.
TEST_F(QtSettingsStoreTest, IntegerForms)
{
    Touch(path_, "[Setup]\n"
                 "Text=2048\n"
                 "Negative=-5\n"
                 "Spaced= 77 \n"
                 "List=1,2\n"
                 "Bytes=@ByteArray(12)\n"
                 "Word=true\n");
    struct Case {
        const char* key;
        std::int32_t expected; // default 9
        // Differs in each row from both the old value and the default 9, so a write that was
        // dropped cannot pass unseen.
        std::int32_t written;
        const char* inFile;
    };
    // List, Bytes and Word give the default: an unquoted comma makes QSettings read a list,
    // "@ByteArray(12)" is bytes although it holds digits, and "true" is a word.
    const Case
        cases[] =
            {
                {"Text", 2048, 1024, "1024"}, {"Negative", -5, -6, "-6"},
                {"Spaced", 77, 78, "78"}, // QSettings trims unquoted values
                {"List", 9, 3, "3"},          {"Bytes", 9, 4, "4"},
                {"Word", 9, 5, "5"},          {"Missing", 9, 6, "6"},
            };
    {
        QtSettingsStore store(path_);
        store.Open(true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(store.ReadInteger("Setup", c.key, 9), c.expected);
            store.WriteInteger("Setup", c.key, c.written);
            // The new value has to be visible at once, before Close has written the file.
            EXPECT_EQ(store.ReadInteger("Setup", c.key, 9), c.written);
        }
        ASSERT_TRUE(store.Close());
    }
    const auto groups = ParseIni(Content(path_));
    // Copied after Close, so it holds what was written. Both the text and a new parse of it are
    // compared below.
    QtSettingsStore fresh(FreshCopy(path_));
    fresh.Open(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(groups.at("Setup").at(c.key), c.inFile);
        EXPECT_EQ(fresh.ReadInteger("Setup", c.key, 9), c.written);
    }
    fresh.Close();
}

// Reading accepts any whole number as a switch, but writing uses just 1 and 0.
TEST_F(QtSettingsStoreTest, BooleansAreWrittenAsZeroOrOne)
{
    Touch(path_, "[Setup]\nA=5\nB=0\nC=abc\nD=-1\n");
    struct Case {
        const char* key;
        bool fallback;
        bool expected;
    };
    // For the numbers the fallback is the opposite of the expected result, so it cannot be the
    // source. C holds a word and is read with both fallbacks, each of which comes back.
    const Case cases[] = {
        {"A", false, true},  {"B", true, false}, {"C", true, true},
        {"C", false, false}, {"D", false, true}, {"Missing", true, true},
    };
    QtSettingsStore store(path_);
    store.Open(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.ReadBool("Setup", c.key, c.fallback), c.expected);
    }
    // Goes over the 5 in the file, so the "1" found below shows the normalised form.
    store.WriteBool("Setup", "A", true);
    store.WriteBool("Setup", "B", false);
    ASSERT_TRUE(store.Close());
    const auto groups = ParseIni(Content(path_));
    EXPECT_EQ(groups.at("Setup").at("A"), "1");
    EXPECT_EQ(groups.at("Setup").at("B"), "0");
}

// Checks each text three ways: in the open store, as spelled in the file, and parsed again from a
// copy.
TEST_F(QtSettingsStoreTest, TextRoundTripsThroughTheFile)
{
    struct Case {
        const char* name;
        std::string text;
        std::string inFile; // the value as the INI line holds it
    };
    // Commas, semicolons, equals signs and outer spaces cause quoting. Quotes, backslashes and
    // control characters are escaped instead, and UTF-8 stays as it is. A leading '@' is doubled,
    // as a single one would mark a typed value such as @ByteArray.
    const Case cases[] = {
        {"an address", "https://example.org/texora/", "https://example.org/texora/"},
        {"empty", "", ""},
        {"spaces, commas and signs", "a, b ; c = d", "\"a, b ; c = d\""},
        {"spaces around", "  padded  ", "\"  padded  \""},
        {"equals and semicolon", "k=v;x", "\"k=v;x\""},
        {"leading semicolon", ";semi", "\";semi\""},
        {"not ascii", "h\xc3\xa4user \xe2\x82\xac \xf0\x9f\x98\x80", "h\xc3\xa4user \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"quotes and backslash", "say \"hi\" \\ there", "say \\\"hi\\\" \\\\ there"},
        {"tab and newline", "a\tb\nc", "a\\tb\\nc"},
        {"leading at", "@ByteArray(x)", "@@ByteArray(x)"},
        {"digits", "1024", "1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index names a folder of its own, "/0/store.conf", "/1/store.conf" and so on,
        // so no row sees another's file or cached values. The folder does not exist yet; the store
        // has to create it.
        const std::string path = dir_ + "/" + std::to_string(&c - cases) + "/store.conf";
        {
            QtSettingsStore store(path);
            store.Open(true);
            store.WriteText("Setup", "Web Site", c.text);
            EXPECT_EQ(store.ReadText("Setup", "Web Site"), c.text) << "as QSettings keeps it";
            ASSERT_TRUE(store.Close());
        }
        EXPECT_EQ(ParseIni(Content(path)).at("Setup").at("Web%20Site"), c.inFile);
        QtSettingsStore store(FreshCopy(path));
        store.Open(false);
        EXPECT_EQ(store.ReadText("Setup", "Web Site"), c.text) << "parsed from the file";
        // Nullopt for a missing key, while the "empty" row gives "": the two cases stay apart.
        EXPECT_EQ(store.ReadText("Setup", "Missing"), std::nullopt);
        store.Close();
    }
}

TEST_F(QtSettingsStoreTest, TextThatIsNotUtf8ComesBackWithReplacementCharacters)
{
    {
        QtSettingsStore store(path_);
        store.Open(true);
        // The byte 0xFF cannot occur in UTF-8. The escape ends before the 'y', which is no hex
        // digit, so the text is three bytes long.
        store.WriteText("Setup", "Web Site", "x\xffy");
        ASSERT_TRUE(store.Close());
    }
    QtSettingsStore store(FreshCopy(path_));
    store.Open(false);
    // The one bad byte comes back as U+FFFD, in UTF-8 the bytes EF BF BD; its neighbours are kept.
    // Such text does not survive a round trip unchanged.
    EXPECT_EQ(store.ReadText("Setup", "Web Site"), "x\xef\xbf\xbdy");
    store.Close();
}

// Writes one value of each kind in a single session, to show that the kinds do not disturb one
// another and that no additional keys appear.
TEST_F(QtSettingsStoreTest, TextBesideTheOtherKinds)
{
    {
        QtSettingsStore store(path_);
        store.Open(true);
        store.WriteInteger("Setup", "TxWidth", 1024);
        store.WriteBool("Setup", "FullBright", false);
        store.WriteFloat("Shading", "Ka", 0.25);
        store.WriteText("Setup", "Web Site", "https://example.org/");
        ASSERT_TRUE(store.Close());
    }
    const auto groups = ParseIni(Content(path_));
    std::size_t keys = 0;
    for (const auto& [name, entries] : groups)
        keys += entries.size();
    EXPECT_EQ(keys, 4u);
    QtSettingsStore store(FreshCopy(path_));
    store.Open(false);
    EXPECT_EQ(store.ReadInteger("Setup", "TxWidth", 512), 1024);
    EXPECT_EQ(store.ReadBool("Setup", "FullBright", true), false);
    EXPECT_EQ(store.ReadFloat("Shading", "Ka"), 0.25);
    EXPECT_EQ(store.ReadText("Setup", "Web Site"), "https://example.org/");
    EXPECT_TRUE(store.Location().ends_with(".conf")) << store.Location();
    store.Close();
}

TEST_F(QtSettingsStoreTest, OtherFormsReadAsText)
{
    // What ReadText gives for a value written in another kind, while QSettings still holds the
    // typed value and once the file has been parsed again: the same either way.
    struct Case {
        const char* key;
        // Lambdas without captures convert to this plain function pointer, so each row can write
        // its own kind of value.
        void (*write)(QtSettingsStore&, const std::string&);
        // A switch reads as "1" and not as "true". A float gives nothing, since its raw bytes are
        // not text.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Number", [](QtSettingsStore& s, const std::string& k) { s.WriteInteger("Setup", k, 1024); }, "1024"},
        {"Negative", [](QtSettingsStore& s, const std::string& k) { s.WriteInteger("Setup", k, -7); }, "-7"},
        {"Switch", [](QtSettingsStore& s, const std::string& k) { s.WriteBool("Setup", k, true); }, "1"},
        {"Float", [](QtSettingsStore& s, const std::string& k) { s.WriteFloat("Setup", k, 0.25); }, std::nullopt},
    };
    {
        QtSettingsStore store(path_);
        store.Open(true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            c.write(store, c.key);
            // Here QSettings still has the typed value; the loop after the copy repeats the check
            // on parsed text.
            EXPECT_EQ(store.ReadText("Setup", c.key), c.expected);
        }
        ASSERT_TRUE(store.Close());
    }
    QtSettingsStore store(FreshCopy(path_));
    store.Open(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.ReadText("Setup", c.key), c.expected);
    }
    store.Close();
}

// The counterpart of the round trip: hand-written lines, as an edited file might hold them, and
// what ReadText makes of each.
TEST_F(QtSettingsStoreTest, TextFormsInTheFile)
{
    Touch(path_, "[Setup]\n"
                 "Plain=https://example.org/a b\n"
                 "Quoted=\"a,b\"\n"
                 "Spaced=  trimmed  \n"
                 "Empty=\n"
                 "Number=12\n"
                 "List=a,b\n"
                 "Bytes=@ByteArray(ab)\n"
                 "Invalid=@Invalid()\n");
    struct Case {
        const char* key;
        std::optional<std::string> expected;
    };
    // Quoting decides between text and list: "a,b" in quotes is text, the same without them is a
    // list and gives nothing. An empty value is present and gives "", unlike a missing or invalid
    // one.
    const Case cases[] = {
        {"Plain", "https://example.org/a b"},
        {"Quoted", "a,b"},
        {"Spaced", "trimmed"}, // QSettings trims unquoted values
        {"Empty", ""},
        {"Number", "12"},
        {"List", std::nullopt},
        {"Bytes", std::nullopt},
        {"Invalid", std::nullopt},
        {"Missing", std::nullopt},
    };
    QtSettingsStore store(path_);
    store.Open(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.ReadText("Setup", c.key), c.expected);
    }
    // Written as text whatever was there; an integer then keeps the text form.
    store.WriteText("Setup", "Bytes", "now text");
    // The store's own writing adds the quotes, so the entry that was a list before reads as text
    // afterwards.
    store.WriteText("Setup", "List", "a,b");
    store.WriteText("Setup", "Number", "13");
    // Number goes from 12 to the text "13" and then to the integer 14. The file holds a bare 14,
    // which both kinds of read accept.
    store.WriteInteger("Setup", "Number", 14);
    ASSERT_TRUE(store.Close());
    const auto groups = ParseIni(Content(path_));
    EXPECT_EQ(groups.at("Setup").at("Bytes"), "now text");
    EXPECT_EQ(groups.at("Setup").at("List"), "\"a,b\"");
    EXPECT_EQ(groups.at("Setup").at("Number"), "14");
    QtSettingsStore fresh(FreshCopy(path_));
    fresh.Open(false);
    EXPECT_EQ(fresh.ReadText("Setup", "List"), "a,b");
    EXPECT_EQ(fresh.ReadInteger("Setup", "Number", 0), 14);
    fresh.Close();
}

// The unquoted comma makes the address a list, so ReadText gives nothing and loading leaves the
// field alone. Unlike a damaged float, this is not reported.
TEST_F(QtSettingsStoreTest, TextInAnotherFormKeepsTheCurrentAddress)
{
    Touch(path_, "[Setup]\nWeb%20Site=a,b\n");
    TSettings settings;
    // Any value other than the built-in address would do: it shows that loading keeps what was
    // there and does not fall back to the default.
    settings.WebSite = "current";
    std::ostringstream report;
    {
        QtSettingsStore store(path_);
        LoadSettings(settings, store, report);
    }
    EXPECT_EQ(settings.WebSite, "current");
    EXPECT_EQ(report.str(), "");
}

// The store refuses reads and writes while it is closed, and a second Open while it is open. These
// are errors in the calling code, hence logic_error and not the runtime_error of a failed write.
TEST_F(QtSettingsStoreTest, UseOutsideOpenAndCloseIsRefused)
{
    QtSettingsStore store(path_);
    EXPECT_THROW(store.ReadInteger("Setup", "TxWidth", 0), std::logic_error);
    EXPECT_THROW(store.WriteFloat("Setup", "Ka", 0.5), std::logic_error);
    EXPECT_THROW(store.ReadText("Setup", "Web Site"), std::logic_error);
    EXPECT_THROW(store.WriteText("Setup", "Web Site", "x"), std::logic_error);
    store.Open(false);
    EXPECT_THROW(store.Open(false), std::logic_error);
    // The refused second Open has left the first session usable, so closing still succeeds.
    EXPECT_TRUE(store.Close());
    EXPECT_THROW(store.ReadFloat("Setup", "Ka"), std::logic_error);
    EXPECT_THROW(store.ReadText("Setup", "Web Site"), std::logic_error);
    EXPECT_TRUE(store.Close()) << "closing a closed store does nothing";
    EXPECT_FALSE(std::filesystem::exists(path_)) << "reading creates no file";
}

TEST_F(QtSettingsStoreTest, MalformedFileIsReplacedBySaving)
{
    // QSettings keeps reporting the format error after it has written the file: that is no
    // failure to write.
    // Saved without loading first: a load would leave QSettings' parse of the file in its cache,
    // and the save would not read the file again.
    static const char kMalformed[] = "[Setup\nTxWidth=2048\n\x01\xff junk\n[Shading]\nKd=@ByteArray(\n";
    // The explicit length leaves out the literal's closing zero byte, which would otherwise become
    // part of the file.
    Touch(path_, std::string(kMalformed, sizeof kMalformed - 1));
    TSettings settings;
    // Kd is the key whose value the file breaks off, so getting 0.5 back shows that the save
    // replaced the damaged entry.
    settings.Kd = 0.5;
    {
        QtSettingsStore store(path_);
        // The save has to tell a leftover format error from a real failure to write and not throw
        // for the former.
        EXPECT_NO_THROW(SaveSettings(settings, store, false));
    }
    TSettings loaded;
    std::ostringstream report;
    QtSettingsStore store(FreshCopy(path_));
    LoadSettings(loaded, store, report);
    EXPECT_EQ(report.str(), "");
    EXPECT_EQ(loaded.Kd, 0.5);
    // Setup, Shading and Bake: nothing of the malformed text has survived as a further group.
    EXPECT_EQ(ParseIni(Content(path_)).size(), 3u);
}

TEST_F(QtSettingsStoreTest, MissingFoldersAreCreated)
{
    // Two folder levels are missing, so creating just the last one would not be enough.
    const std::string nested = dir_ + "/a/b/TEXORA3.conf";
    TSettings settings;
    QtSettingsStore store(nested);
    SaveSettings(settings, store, false);
    EXPECT_TRUE(std::filesystem::exists(nested));
}

TEST_F(QtSettingsStoreTest, UnwritableFileIsAnErrorNamingIt)
{
    // A regular file where the folder should be cannot be worked around, even by root.
    Touch(dir_ + "/blocker", "x");
    const std::string path = dir_ + "/blocker/TEXORA3.conf";
    TSettings settings;
    QtSettingsStore store(path);
    // Written as try and catch, since EXPECT_THROW would not give access to the message. FAIL
    // leaves the test at once if nothing was thrown.
    try {
        SaveSettings(settings, store, false);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    // After a failed save the store has to be closed again; left open, it would refuse the next
    // Open. The logic_error shows that it is.
    EXPECT_THROW(store.ReadInteger("Setup", "TxWidth", 0), std::logic_error) << "closed after the error";
}

// The one test that uses the store without a path, and so the user's own location. It depends on
// kConfigHome having set the folder before QSettings was first used.
TEST(QtSettingsUserStore, LivesUnderTheXdgConfigFolder)
{
    const std::string expected = kConfigHome + "/MIREL PROJECT/TEXORA3.conf";
    QtSettingsStore store;
    store.Open(false);
    const std::string location = store.Location();
    // Closed again here, since SaveSettings opens the store itself and a second Open would throw.
    store.Close();
    // Checked before anything is written, so a failure here cannot reach the real settings.
    ASSERT_EQ(location, expected);

    TSettings settings = UnusualSettings();
    SaveSettings(settings, store, false);
    ASSERT_TRUE(std::filesystem::exists(expected));
    const auto groups = ParseIni(Content(expected));
    EXPECT_EQ(groups.at("Setup").at("TxWidth"), "1024");
    EXPECT_EQ(groups.at("Bake").at("Type"), "1");
    EXPECT_EQ(groups.at("Setup").count("Web%20Site"), 1u);
}

} // namespace

// Optional settings are written just when they differ from the built-in values. The test first
// saves the defaults and finds no trace of them, then changes all six and reads them back both
// ways.
TEST_F(QtSettingsStoreTest, SeamSettingsRoundTripThroughTheFileAndStayOutOfItAtTheirBuiltInValues)
{
    TSettings builtIn;
    {
        QtSettingsStore store(path_);
        SaveSettings(builtIn, store, false);
        SaveOptionalSettings(builtIn, store);
    }
    const auto before = ParseIni(Content(path_));
    // SaveSettings writes Type, so a single key in Bake means that SaveOptionalSettings added
    // nothing.
    EXPECT_EQ(before.at("Bake").size(), 1u) << "only Type";

    // Each away from its built-in value: the stack and no matching, as earlier versions had them.
    TSettings saved;
    saved.Blend = 0;
    saved.BlendLimit = 61.25;
    saved.BlendSharpness = 3.5;
    saved.MatchColours = false;
    saved.SourceAlpha = true;
    saved.FillUnseen = true;
    {
        QtSettingsStore store(path_);
        // Called without SaveSettings before it: this function opens and closes the store on its
        // own and adds to the file already there.
        SaveOptionalSettings(saved, store);
    }
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "parsed from the file" : "as QSettings keeps it");
        QtSettingsStore reader(fresh ? FreshCopy(path_) : path_);
        TSettings loaded;
        std::ostringstream report;
        LoadOptionalSettings(loaded, reader, report);
        EXPECT_EQ(report.str(), "");
        EXPECT_EQ(loaded.Blend, 0);
        EXPECT_EQ(loaded.BlendLimit, 61.25);
        EXPECT_EQ(loaded.BlendSharpness, 3.5);
        EXPECT_FALSE(loaded.MatchColours);
        EXPECT_TRUE(loaded.SourceAlpha);
        EXPECT_TRUE(loaded.FillUnseen);
    }
    const auto after = ParseIni(Content(path_));
    // Looks for the escaped names in the text, which fixes the spelling of the keys as well as
    // their presence.
    for (const char* key :
         {"Blend", "Blend%20Limit", "Blend%20Sharpness", "Match%20Colours", "Source%20Alpha", "Fill%20Unseen"})
        EXPECT_EQ(after.at("Bake").count(key), 1u) << key;
}

namespace {

// Loads the settings as the window does at start and gives the report.
std::string LoadReport(QtSettingsStore& store, TSettings& settings)
{
    // One report collects the lines of both loaders, so a notice about the file given by each of
    // them would appear twice. LoadThreadsSetting takes no report.
    std::ostringstream report;
    LoadSettings(settings, store, report);
    LoadThreadsSetting(settings, store);
    LoadOptionalSettings(settings, store, report);
    return report.str();
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    // lstat looks at the entry itself and does not follow it, so a link to a regular file gives
    // false. So does a path where nothing exists.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// Copies the saved values through QSettings into a second file and compares the two byte for byte,
// then their modes. Any difference in order, escaping or line ends fails.
TEST_F(QtSettingsStoreTest, ADefaultSaveIsByteForByteWhatQSettingsWrites)
{
    // What the window wrote before the store wrote its own files, through QSettings directly.
    const std::string direct = dir_ + "/direct.conf";
    TSettings settings;
    {
        // Writes its file at the latest when it is destroyed at the end of the block, so the
        // contents are compared after it.
        QSettings qt(QString::fromStdString(direct), QSettings::IniFormat);
        QtSettingsStore store(path_);
        SaveSettings(settings, store, false);
        SaveOptionalSettings(settings, store);
        // Opened on a copy, so the values handed on are those parsed from the text and not ones
        // remembered for path_.
        const QSettings written(QString::fromStdString(FreshCopy(path_)), QSettings::IniFormat);
        for (const QString& key : written.allKeys())
            qt.setValue(key, written.value(key));
    }
    EXPECT_EQ(Content(path_), Content(direct));
    struct stat ours {
    }, theirs{};
    ASSERT_EQ(::stat(path_.c_str(), &ours), 0);
    ASSERT_EQ(::stat(direct.c_str(), &theirs), 0);
    EXPECT_EQ(ours.st_mode, theirs.st_mode);
    // Nothing is left beside it.
    EXPECT_EQ(FolderEntries(dir_).size(), 3u) << "the file, the copy and the direct one";

    // Saved again over a file with other permissions, the file keeps them.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    // A save that put a new file in place without taking over its mode would lose the 0640 set
    // above.
    QtSettingsStore again(path_);
    SaveSettings(settings, again, false);
    ASSERT_EQ(::stat(path_.c_str(), &ours), 0);
    EXPECT_EQ(ours.st_mode & 0777, 0640u);
}

// One row of the odd-entry tests: how to create the entry and what the load has to say about it.
struct OddEntryCase {
    const char* Label;
    // Makes what stands at path; the folder is dir.
    void (*Make)(const std::string& path, const std::string& dir);
    bool ReadThrough;      // the settings in the link's target are read
    // Matched as a substring, so a row does not need the temporary folder's path.
    const char* Notice;    // a part of the one notice
    const char* Untouched; // a file that must stay as it was ("" for none), relative to dir
};

// GoogleTest finds this by the argument's type and prints the label; without it the struct would
// be shown as raw bytes.
void PrintTo(const OddEntryCase& c, std::ostream* os) { *os << c.Label; }

class QtSettingsOddEntry : public QtSettingsStoreTest, public ::testing::WithParamInterface<OddEntryCase> {};

// A link, a FIFO or a device at the settings' name: the window starts (nothing blocks on a
// read), and saving puts a regular file there without writing through the link.
TEST_P(QtSettingsOddEntry, IsNeverReadOrWrittenThrough)
{
    const OddEntryCase& c = GetParam();
    c.Make(path_, dir_);
    // The first character decides: an empty name means that there is no file to compare, as with a
    // device or a pipe, which must not be read here either.
    const std::string untouched = *c.Untouched ? dir_ + "/" + c.Untouched : std::string();
    const std::string before = untouched.empty() ? std::string() : Content(untouched);

    QtSettingsStore store(path_);
    TSettings settings;
    const std::string report = LoadReport(store, settings);
    EXPECT_NE(report.find(path_ + ": "), std::string::npos) << report;
    EXPECT_NE(report.find(c.Notice), std::string::npos) << report;
    // Three loads run on this store, but the notice about the entry may appear once.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << "said once: " << report;
    // 2048 can come just from the link's target; 512 is the built-in value.
    EXPECT_EQ(settings.TxWidth, c.ReadThrough ? 2048 : 512);

    settings.Kd = 0.75;
    SaveSettings(settings, store, false);
    SaveOptionalSettings(settings, store);
    // Tests the entry itself, so a save that had left the link in place would fail even if its
    // target were a regular file.
    EXPECT_TRUE(IsRegularFile(path_));
    if (!untouched.empty()) {
        EXPECT_EQ(Content(untouched), before);
    }
    TSettings loaded;
    QtSettingsStore again(path_);
    // The saved file is an ordinary one now, so the next start has nothing to say.
    EXPECT_EQ(LoadReport(again, loaded), "");
    EXPECT_EQ(loaded.Kd, 0.75);
    // What was read through the link has moved into the new regular file, so replacing the link
    // loses no setting.
    EXPECT_EQ(loaded.TxWidth, c.ReadThrough ? 2048 : 512);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, QtSettingsOddEntry,
    ::testing::Values(OddEntryCase{"LinkToSettings",
                                   [](const std::string& path, const std::string& dir) {
                                       Touch(dir + "/target.conf", "[Setup]\nTxWidth=2048\n");
                                       // The relative target is resolved from the link's own
                                       // folder, so it names the file created just before.
                                       ASSERT_EQ(::symlink("target.conf", path.c_str()), 0);
                                   },
                                   true, "a symbolic link; the settings are read through it", "target.conf"},
                      OddEntryCase{"LinkToADevice",
                                   [](const std::string& path, const std::string&) {
                                       ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0);
                                   },
                                   false, "not a regular file, so not read", ""},
                      OddEntryCase{"LinkToAFifo",
                                   [](const std::string& path, const std::string& dir) {
                                       // Opening a pipe for reading waits until someone opens it
                                       // for writing. Nobody does here, so a load that opened it
                                       // would hang the test.
                                       ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
                                       ASSERT_EQ(::symlink("pipe", path.c_str()), 0);
                                   },
                                   false, "not a regular file, so not read", ""},
                      OddEntryCase{"DanglingLink",
                                   [](const std::string& path, const std::string&) {
                                       // The target's folder does not exist either. The notice
                                       // differs from the one for devices, because there is
                                       // nothing to examine behind the link.
                                       ASSERT_EQ(::symlink("nowhere/TEXORA3.conf", path.c_str()), 0);
                                   },
                                   false, "a symbolic link to nothing readable", ""},
                      OddEntryCase{"Fifo",
                                   [](const std::string& path, const std::string&) {
                                       ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                   },
                                   false, "not a regular file, so not read", ""}),
    [](const ::testing::TestParamInfo<OddEntryCase>& row) { return std::string(row.param.Label); });

// A save that followed the link and moved a new file over its target would, when run as root,
// replace the system's /dev/null. The test checks that the link gives way and the device stays.
TEST_F(QtSettingsStoreTest, TheDeviceALinkPointsAtStaysADevice)
{
    ASSERT_EQ(::symlink("/dev/null", path_.c_str()), 0);
    TSettings settings;
    QtSettingsStore store(path_);
    SaveSettings(settings, store, false);
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_TRUE(IsRegularFile(path_));
}

TEST_F(QtSettingsStoreTest, AFileTooLargeIsSetAsideAndTheBuiltInsUsed)
{
    // Tests both sides of the limit: a file of exactly the maximum size is still read, one byte
    // more is set aside.
    for (const std::int64_t size : {QtSettingsStore::kMaxFileSize, QtSettingsStore::kMaxFileSize + 1}) {
        SCOPED_TRACE(size);
        std::string text = "[Setup]\nTxWidth=1024\n";
        text += "[Junk]\n";
        // The text's current length serves as the key number, so the names differ: 28 bytes stand
        // before the loop and the 'k' makes 29, so the first line is "k29=v".
        while (std::int64_t(text.size()) < size)
            text.append("k").append(std::to_string(text.size())).append("=v\n");
        // The loop can overshoot by a few bytes; this cuts the text to the exact size, perhaps in
        // the middle of a line.
        text.resize(std::size_t(size), '\n');
        Touch(path_, text);
        // Clears the name for the file to be set aside; it does nothing if there is none.
        std::filesystem::remove(path_ + ".bad");

        const bool tooLarge = size > QtSettingsStore::kMaxFileSize;
        QtSettingsStore store(path_);
        TSettings settings;
        const std::string report = LoadReport(store, settings);
        EXPECT_EQ(settings.TxWidth, tooLarge ? 512 : 1024);
        if (tooLarge) {
            // The whole report is compared, so the notice has to appear once although three loads
            // ran.
            EXPECT_EQ(report, path_ + ": larger than 1 MiB, so not settings; moved to " + path_ +
                                  ".bad, the built-in settings are used\n");
            // The rejected file is moved and not shortened or deleted, so its owner can still get
            // at the contents.
            EXPECT_EQ(Content(path_ + ".bad"), text);
            EXPECT_FALSE(std::filesystem::exists(path_));
        } else {
            EXPECT_EQ(report, "");
        }
        // Either way the save holds the settings alone: the foreign keys are gone.
        SaveSettings(settings, store, false);
        const auto groups = ParseIni(Content(path_));
        EXPECT_EQ(groups.count("Junk"), 0u);
        // A file of up to 1 MiB shrinks to the few keys the program writes.
        EXPECT_LT(std::filesystem::file_size(path_), 4096u);
    }
}

// A save over an existing file keeps the program's own keys, even those SaveSettings does not
// write itself, and drops the rest.
TEST_F(QtSettingsStoreTest, ForeignKeysAreDroppedAndTheProgramsKept)
{
    // Of the two Recent entries just "Object 1" stays and "Object 12" goes. Threads is not among
    // the keys SaveSettings writes, so its 3 has to be carried over from the old file.
    std::string text = "[General]\ntop=1\n[Recent]\nObject%201=/a.obj\nObject%2012=/l.obj\n[Setup]\nThreads=3\n";
    // 2000 groups with one key each come to about 112,000 bytes, well under the 1 MiB limit, so
    // the file is really read and not set aside for its size.
    for (int i = 0; i < 2000; ++i)
        text.append("[G")
            .append(std::to_string(i))
            .append("]\nkey")
            .append(std::to_string(i))
            .append("=" + std::string(40, 'x') + "\n");
    Touch(path_, text);
    TSettings settings;
    QtSettingsStore store(path_);
    SaveSettings(settings, store, false);
    const auto groups = ParseIni(Content(path_));
    EXPECT_EQ(groups.size(), 4u) << "Setup, Shading, Bake and Recent";
    EXPECT_EQ(groups.at("Recent").size(), 1u);
    EXPECT_EQ(groups.at("Recent").at("Object%201"), "/a.obj");
    EXPECT_EQ(groups.at("Setup").at("Threads"), "3");
}
