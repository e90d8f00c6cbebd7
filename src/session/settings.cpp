/*
 * Moves a TSettings to and from a SettingsStore by walking two tables that pair a section and key
 * with a member pointer. Loading reads over the values already in the struct, so an absent key
 * leaves its field as it was, then clamps the result; saving clamps first and then writes.
 * TOpenStore brackets each pass so that the store is closed even when a call throws. SaveSettings
 * also prunes the store through IsSettingsKey, so a key kept outside the tables, as Threads is,
 * must be recognised there to survive.
 */
#include "session/settings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <span>
#include <sstream>
#include <variant>

#include "session/last_save_folder.h"
#include "session/recent_files.h"

namespace {

using TField =
    std::variant<std::int32_t TSettings::*, bool TSettings::*, double TSettings::*, std::string TSettings::*>;

struct TEntry {
    const char* Section;
    const char* Key;
    // The type held by the variant picks the store call, so changing a member's type in TSettings
    // also changes the form in which its key is read and written.
    TField Field;
};

// One table for both directions, so the read order and the write order cannot drift apart.
const TEntry kEntries[] = {
    {"Setup", "TxWidth", &TSettings::TxWidth},
    {"Setup", "MeshTexure", &TSettings::MeshTexure},
    {"Setup", "FullBright", &TSettings::FullBright},
    {"Setup", "RotateX", &TSettings::RotateX},
    {"Setup", "RotateY", &TSettings::RotateY},
    {"Setup", "RotateZ", &TSettings::RotateZ},
    {"Setup", "PreViewZoom", &TSettings::PreViewZoom},
    {"Setup", "SoDir", &TSettings::SoDir},
    {"Shading", "Ka", &TSettings::Ka},
    {"Shading", "Kd", &TSettings::Kd},
    {"Shading", "Ks", &TSettings::Ks},
    {"Shading", "Kp", &TSettings::Kp},
    {"Shading", "ShadingType", &TSettings::ShadingType},
    {"Shading", "LightingType", &TSettings::LightingType},
    {"Shading", "SelfShadow", &TSettings::SelfShadow},
    {"Bake", "Type", &TSettings::Type},
    {"Setup", "File OverWrite", &TSettings::FileOverWrite},
    {"Setup", "useDirect2D", &TSettings::UseDirect2D},
    {"Setup", "Edit Scale Factor", &TSettings::EditScaleFactor},
    {"Setup", "Edit Scale Max", &TSettings::EditScaleMax},
    {"Setup", "Edit Scale Min", &TSettings::EditScaleMin},
    {"Setup", "SoObjWidth", &TSettings::SoObjWidth},
    {"Setup", "DepthMapWidth", &TSettings::DepthMapWidth},
    {"Setup", "Maximized Window", &TSettings::MaximizedWindow},
    {"Setup", "Web Site", &TSettings::WebSite},
};

// Added later; written only once they leave their built-in values (SaveOptionalSettings).
const TEntry kOptionalEntries[] = {
    {"Bake", "Blend", &TSettings::Blend},
    {"Bake", "Blend Limit", &TSettings::BlendLimit},
    {"Bake", "Blend Sharpness", &TSettings::BlendSharpness},
    {"Bake", "Match Colours", &TSettings::MatchColours},
    {"Bake", "Source Alpha", &TSettings::SourceAlpha},
    {"Bake", "Fill Unseen", &TSettings::FillUnseen},
    {"Bake", "Even Lighting", &TSettings::EvenLighting},
    {"Bake", "Drop Highlights", &TSettings::DropHighlights},
    {"Source", "Align Keep Aspect", &TSettings::AlignKeepAspect},
    {"Source", "Lining-Up Aids", &TSettings::LiningUpAids},
    {"Source", "Align Refines Distance", &TSettings::AlignRefinesDistance},
    {"Object", "Layout", &TSettings::Layout},
};

// Closes the store on every way out of Load/Save; Finish reports the result on the normal path.
class TOpenStore {
public:
    // If Open throws, the object was never completed, so the destructor does not run and Close is
    // not called.
    TOpenStore(SettingsStore& store, bool forWriting) : store_(store) { store_.Open(forWriting); }
    ~TOpenStore()
    {
        // Still set only when an exception skipped Finish; the result of Close is dropped here, as
        // the exception already tells of the failure.
        if (open_)
            store_.Close();
    }
    // A copy would close the same store a second time.
    TOpenStore(const TOpenStore&) = delete;
    TOpenStore& operator=(const TOpenStore&) = delete;

    bool Finish()
    {
        // Cleared before the call, so that the destructor does not close again even if Close
        // throws.
        open_ = false;
        return store_.Close();
    }

private:
    SettingsStore& store_;
    bool open_ = true;
};

void ClampFloat(double& value, TRange<double> range)
{
    // Written as "not >= minimum" so that a NaN lands on the minimum.
    if (!(value >= range.Min))
        value = range.Min;
    // Positive infinity passes the first test and ends at the maximum here.
    if (value > range.Max)
        value = range.Max;
}

void ClampInteger(std::int32_t& value, TRange<std::int32_t> range)
{
    if (value < range.Min)
        value = range.Min;
    if (value > range.Max)
        value = range.Max;
}

// Merges the lambdas given to std::visit into one callable with an overload for each field type. A
// type added to TField without a lambda for it in every visit fails to compile instead of being
// skipped.
template <class... Ts> struct TOverload : Ts... {
    using Ts::operator()...;
};
template <class... Ts> TOverload(Ts...) -> TOverload<Ts...>;

} // namespace

// Accepts only text that is a decimal 32-bit integer from end to end: "+12" gives 12 and "-5"
// gives -5, while "", "+", "+-5", "12 " and "2147483648" give nothing.
std::optional<std::int32_t> ParseStoredInteger(std::string_view text)
{
    // from_chars takes a minus but not a plus.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value, 10);
    // from_chars stops at the first character it cannot use without calling that an error, so
    // "12x" is refused only by comparing ptr with end.
    if (text.empty() || error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Shifting the bits out puts the lowest byte first whatever the machine's own byte order: 1.0,
// whose bits are 0x3FF0000000000000, becomes six zero bytes, then F0, then 3F.
std::array<std::uint8_t, 8> EncodeStoredFloat(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::array<std::uint8_t, 8> bytes{};
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = std::uint8_t(bits >> (8 * i));
    return bytes;
}

// The inverse of EncodeStoredFloat. Any size but 8 is refused before a byte is read; every bit
// pattern is accepted, so a NaN can come out and is left to ClampFloat.
std::optional<double> DecodeStoredFloat(const std::uint8_t* bytes, std::size_t size)
{
    if (size != 8)
        return std::nullopt;
    std::uint64_t bits = 0;
    // Widened before the shift, because a byte promotes to int, which cannot be shifted by 32 or
    // more.
    for (std::size_t i = 0; i < 8; ++i)
        bits |= std::uint64_t(bytes[i]) << (8 * i);
    return std::bit_cast<double>(bits);
}

namespace {

// A float that could not be read: the warning waits for the clamp, so that it names the value
// the program goes on with.
struct TKeptFloat {
    std::string Text; // "LOCATION: SECTION/KEY PROBLEM"
    double TSettings::*Field;
};

// Fields whose keys are absent keep their current value. An unreadable float does too, and is
// added to kept for ReportKept; other exceptions leave the loop, with the entries before them
// already changed.
void ReadEntries(std::span<const TEntry> entries, TSettings& settings, SettingsStore& store,
                 std::vector<TKeptFloat>& kept)
{
    for (const TEntry& entry : entries) {
        std::visit(
            TOverload{
                [&](std::int32_t TSettings::*field) {
                    settings.*field = store.ReadInteger(entry.Section, entry.Key, settings.*field);
                },
                [&](bool TSettings::*field) {
                    settings.*field = store.ReadBool(entry.Section, entry.Key, settings.*field);
                },
                [&](double TSettings::*field) {
                    try {
                        if (std::optional<double> value = store.ReadFloat(entry.Section, entry.Key))
                            settings.*field = *value;
                    } catch (const TSettingsFormatError& error) {
                        kept.push_back(
                            {store.Location() + ": " + entry.Section + "/" + entry.Key + " " + error.what(), field});
                    }
                },
                [&](std::string TSettings::*field) {
                    if (std::optional<std::string> value = store.ReadText(entry.Section, entry.Key))
                        settings.*field = *value;
                },
            },
            entry.Field);
    }
}

// True when the store holds the entry's key in any form.
bool Holds(SettingsStore& store, const TEntry& entry)
{
    // A float is asked for as a float, the other types as text.
    if (std::holds_alternative<double TSettings::*>(entry.Field)) {
        try {
            return store.ReadFloat(entry.Section, entry.Key).has_value();
        } catch (const TSettingsFormatError&) {
            // A value that cannot be decoded still occupies the key, so it counts as held and the
            // next save replaces it.
            return true;
        }
    }
    return store.ReadText(entry.Section, entry.Key).has_value();
}

// Compares with a default-constructed TSettings, made once on the first call, so a changed default
// in the struct also changes which optional keys get written.
bool DiffersFromBuiltIn(const TSettings& settings, const TEntry& entry)
{
    static const TSettings builtIn;
    return std::visit([&](auto field) { return !(settings.*field == builtIn.*field); }, entry.Field);
}

// Call it after ClampSettings, since it prints the field's value as it stands now.
void ReportKept(const std::vector<TKeptFloat>& kept, const TSettings& settings, std::ostream& report)
{
    for (const TKeptFloat& entry : kept) {
        // Built apart, so that the report stream's own format cannot change the digits.
        std::ostringstream value;
        value << settings.*entry.Field;
        report << entry.Text << "; keeping " << value.str() << "\n";
    }
}

void ReportNotices(SettingsStore& store, std::ostream& report)
{
    for (const std::string& notice : store.TakeNotices())
        report << notice << "\n";
}

} // namespace

// Decides which keys outlive the pruning in SaveSettings. Both tables count, so a plain save keeps
// the optional keys that it does not write itself.
bool IsSettingsKey(const std::string& section, const std::string& key)
{
    for (const std::span<const TEntry> table :
         {std::span<const TEntry>(kEntries), std::span<const TEntry>(kOptionalEntries)})
        for (const TEntry& entry : table)
            if (section == entry.Section && key == entry.Key)
                return true;
    // LoadThreadsSetting reads this key and neither save writes it, so once pruned it would not
    // come back.
    if (section == "Setup" && key == "Threads")
        return true;
    if (section == kLastSaveFolderSection && key == kLastSaveFolderKey)
        return true;
    if (IsSaveDialogKey(section, key))
        return true;
    if (section == "Recent" && key.starts_with("Object ")) {
        const std::optional<std::int32_t> number = ParseStoredInteger(std::string_view(key).substr(7));
        // Rebuilding the key admits just one spelling of each number: "Object 01" and "Object +1"
        // both parse to 1 but differ from "Object 1".
        return number && *number >= 1 && *number <= kRecentObjectCount && key == "Object " + std::to_string(*number);
    }
    return false;
}

void LoadSettings(TSettings& settings, SettingsStore& store, std::ostream& report)
{
    std::vector<TKeptFloat> kept;
    {
        TOpenStore open(store, false);
        ReportNotices(store, report);
        ReadEntries(kEntries, settings, store, kept);
        // Nothing was written, so a failed close loses nothing.
        open.Finish();
    }
    // Must come before ReportKept, or a warning could name a value that the clamp then changes.
    ClampSettings(settings);
    ReportKept(kept, settings, report);
}

// Reads and clamps this one field and leaves the rest of settings untouched.
void LoadThreadsSetting(TSettings& settings, SettingsStore& store)
{
    {
        TOpenStore open(store, false);
        settings.Threads = store.ReadInteger("Setup", "Threads", settings.Threads);
        open.Finish();
    }
    ClampInteger(settings.Threads, kThreadsRange);
}

void LoadOptionalSettings(TSettings& settings, SettingsStore& store, std::ostream& report)
{
    std::vector<TKeptFloat> kept;
    {
        TOpenStore open(store, false);
        ReportNotices(store, report);
        ReadEntries(kOptionalEntries, settings, store, kept);
        open.Finish();
    }
    // Clamps the whole struct, not just the optional fields read here.
    ClampSettings(settings);
    ReportKept(kept, settings, report);
}

// The caller's settings come back clamped. The window state is written from maximized, while the
// MaximizedWindow field keeps its own value.
void SaveSettings(TSettings& settings, SettingsStore& store, bool maximized)
{
    ClampSettings(settings);
    TOpenStore open(store, true);
    for (const TEntry& entry : kEntries) {
        std::visit(
            TOverload{
                [&](std::int32_t TSettings::*field) { store.WriteInteger(entry.Section, entry.Key, settings.*field); },
                [&](bool TSettings::*field) {
                    const bool value = field == &TSettings::MaximizedWindow ? maximized : settings.*field;
                    store.WriteBool(entry.Section, entry.Key, value);
                },
                [&](double TSettings::*field) { store.WriteFloat(entry.Section, entry.Key, settings.*field); },
                [&](std::string TSettings::*field) { store.WriteText(entry.Section, entry.Key, settings.*field); },
            },
            entry.Field);
    }
    // Needs the store still open for writing, so it stands before Finish.
    store.RemoveOtherKeys(IsSettingsKey);
    // A failed close means the values may not have been stored, so unlike in the loads it becomes
    // an error.
    if (!open.Finish())
        throw std::runtime_error(store.Location() + ": the settings could not be written");
}

void SaveOptionalSettings(TSettings& settings, SettingsStore& store)
{
    ClampSettings(settings);
    TOpenStore open(store, true);
    for (const TEntry& entry : kOptionalEntries) {
        // A built-in value is skipped only while its key is absent. If BlendLimit was saved with
        // another value and then set back, the key exists and must be overwritten, or the next
        // load would bring the old value back.
        if (!DiffersFromBuiltIn(settings, entry) && !Holds(store, entry))
            continue;
        std::visit(
            TOverload{
                [&](std::int32_t TSettings::*field) { store.WriteInteger(entry.Section, entry.Key, settings.*field); },
                [&](bool TSettings::*field) { store.WriteBool(entry.Section, entry.Key, settings.*field); },
                [&](double TSettings::*field) { store.WriteFloat(entry.Section, entry.Key, settings.*field); },
                [&](std::string TSettings::*field) { store.WriteText(entry.Section, entry.Key, settings.*field); },
            },
            entry.Field);
    }
    if (!open.Finish())
        throw std::runtime_error(store.Location() + ": the settings could not be written");
}

// Running it again changes nothing more, so every load and save can call it freely.
void ClampSettings(TSettings& settings)
{
    ClampFloat(settings.RotateX, kRotateRange);
    ClampFloat(settings.RotateY, kRotateRange);
    ClampFloat(settings.RotateZ, kRotateRange);
    ClampFloat(settings.PreViewZoom, kPreViewZoomRange);
    ClampInteger(settings.SoDir, kSoDirRange);
    // Derived from SoDir and used as an index, so SoDir has to be clamped first.
    settings.CurrentDirection = DirectionTable[std::size_t(settings.SoDir)];
    // Widths come from a fixed list, so one that is not listed falls back to the first entry, not
    // to the nearest.
    if (std::find(kTextureWidths.begin(), kTextureWidths.end(), settings.TxWidth) == kTextureWidths.end())
        settings.TxWidth = kTextureWidths[0];
    ClampFloat(settings.EditScaleFactor, kEditScaleFactorRange);
    ClampFloat(settings.EditScaleMax, kEditScaleMaxRange);
    ClampFloat(settings.EditScaleMin, kEditScaleMinRange);
    ClampFloat(settings.Ka, kShadeFactorRange);
    ClampFloat(settings.Kd, kShadeFactorRange);
    ClampFloat(settings.Ks, kShadeFactorRange);
    ClampFloat(settings.Kp, kKpRange);
    ClampInteger(settings.Type, kTypeRange);
    ClampInteger(settings.SoObjWidth, kSoObjWidthRange);
    ClampInteger(settings.DepthMapWidth, kDepthMapWidthRange);
    ClampInteger(settings.ShadingType, kShadingTypeRange);
    ClampInteger(settings.LightingType, kLightingTypeRange);
    ClampInteger(settings.Threads, kThreadsRange);
    ClampInteger(settings.Blend, kBlendRange);
    ClampInteger(settings.Layout, kLayoutRange);
    ClampFloat(settings.BlendLimit, kBlendLimitRange);
    ClampFloat(settings.BlendSharpness, kBlendSharpnessRange);
}
