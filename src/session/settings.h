#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/value_range.h"
#include "bake/directions.h"

// The address Help > "Web Site ..." opens until the user's store names another.
inline constexpr const char* kDefaultWebSite = "https://example.org/texora/";

// The allowed values of the settings below, each used by ClampSettings, the window's fields and
// the CLI's options alike. TxWidth takes one of kTextureWidths (others become the first).
inline constexpr std::array<std::int32_t, 3> kTextureWidths = {512, 1024, 2048};
inline constexpr TRange<double> kRotateRange{-180.0, 180.0}; // RotateX, RotateY, RotateZ
inline constexpr TRange<double> kPreViewZoomRange{1.1, 1.5};
inline constexpr TRange<std::int32_t> kSoDirRange{0, 5};
inline constexpr TRange<double> kShadeFactorRange{0.0, 1.0}; // Ka, Kd, Ks
inline constexpr TRange<double> kKpRange{0.0, 50.0};
inline constexpr TRange<std::int32_t> kShadingTypeRange{0, 2};
inline constexpr TRange<std::int32_t> kLightingTypeRange{0, 3};
inline constexpr TRange<std::int32_t> kTypeRange{0, 1};
inline constexpr TRange<double> kEditScaleFactorRange{1.0, 2.0};
inline constexpr TRange<double> kEditScaleMaxRange{1530.0, 2677.5};
inline constexpr TRange<double> kEditScaleMinRange{127.5, 382.5};
inline constexpr TRange<std::int32_t> kSoObjWidthRange{128, 1024};
inline constexpr TRange<std::int32_t> kDepthMapWidthRange{512, 2048};
// The highest Threads value; more is taken as this.
inline constexpr std::int32_t kMaxThreads = 256;
inline constexpr TRange<std::int32_t> kThreadsRange{0, kMaxThreads};
inline constexpr TRange<std::int32_t> kBlendRange{0, 1};
inline constexpr TRange<double> kBlendLimitRange{30.0, 89.0};
inline constexpr TRange<double> kBlendSharpnessRange{1.0, 16.0};
inline constexpr TRange<std::int32_t> kLayoutRange{0, 1};

// The user settings, named by their store keys, with their built-in values: the 25 that
// LoadSettings and SaveSettings carry, and the seven added later (the six of the seams' section
// Bake and the alignment's) that LoadOptionalSettings and SaveOptionalSettings carry. One TSettings lives for the whole run of
// the program; tests and the CLI build their own.
struct TSettings {
    // Setup
    std::int32_t TxWidth = 512;
    bool MeshTexure = true;
    bool FullBright = true;
    double RotateX = 0.0;
    double RotateY = 0.0;
    double RotateZ = 0.0;
    double PreViewZoom = 1.02; // below its range on purpose: an empty store yields 1.1
    std::int32_t SoDir = 4;
    // Shading
    double Ka = 0.9;
    double Kd = 0.3;
    double Ks = 0.1;
    double Kp = 0.0;
    std::int32_t ShadingType = 2;  // 0 Flat, 1 Gouraud, 2 Phong
    std::int32_t LightingType = 1; // 0 Lambert, 1 Phong-Blinn, 2 Oren-Nayar, 3 Cook-Torrance
    bool SelfShadow = true;
    // Bake
    std::int32_t Type = 0; // 0 Sunrays, 1 X-ray
    // Setup
    bool FileOverWrite = false;    // key "File OverWrite"
    bool UseDirect2D = false;      // key "useDirect2D"
    double EditScaleFactor = 1.15; // key "Edit Scale Factor"
    double EditScaleMax = 2040.0;  // key "Edit Scale Max"
    double EditScaleMin = 127.5;   // key "Edit Scale Min"
    std::int32_t SoObjWidth = 128;
    std::int32_t DepthMapWidth = 1024;
    bool MaximizedWindow = false;          // key "Maximized Window"
    std::string WebSite = kDefaultWebSite; // key "Web Site": the maker's page, as text
    // Key "Setup/Threads": how many threads the bakes, loads and saves use, 0 one per core. Not
    // one of the 25 above: LoadThreadsSetting reads it, and nothing writes it, so a store that
    // never held it stays as it was. Every count gives the same bits.
    std::int32_t Threads = 0;
    // Bake: how the direction layers come together (bake/blending.h)
    // Blend and Match Colours are on from version 0.2.0. Their keys were written only away from
    // the built-in values of the day, so a store that lacks them never chose: it gets the blend,
    // while a store that holds 0 (a choice made since, or one turned back) keeps the stack.
    std::int32_t Blend = 1;      // 0 stack (the layers in the fixed direction order), 1 angle
    double BlendLimit = 75.0;    // key "Blend Limit": degrees from the viewing axis, 30 to 89
    double BlendSharpness = 2.0; // key "Blend Sharpness": the weights' exponent, 1 to 16
    bool MatchColours = true;    // key "Match Colours": gains that even out the photographs
    bool SourceAlpha = false;    // key "Source Alpha": transparent source pixels paint nothing
    bool FillUnseen = false;     // key "Fill Unseen": covered texels no direction painted
    bool EvenLighting = false;   // key "Even Lighting": the shading a lamp at each camera gives, divided out
    bool DropHighlights = false; // key "Drop Highlights": a photograph far brighter than the others loses weight
    // Key "Source/Align Keep Aspect": alignment keeps a picture's aspect ratio (bake/alignment.h)
    // unless off, when the outline may stretch the placement.
    bool AlignKeepAspect = true;
    // Key "Source/Lining-Up Aids": the window's texture view outlines the silhouette over the
    // source and draws a magnified source from its full picture (view/view_aids.h).
    bool LiningUpAids = true;
    // Key "Source/Align Refines Distance": alignment may move a source's camera distance by up to
    // a fifth (kDistanceRefineSpan) where the outline's shape tells it better than the lens or
    // the number given.
    bool AlignRefinesDistance = false;
    // Key "Object/Layout": where the objects opened take their texture coordinates from, 0 the
    // file (faces without them refused), 1 a layout made anew (object/texture_layout.h).
    std::int32_t Layout = 0;

    // The row of DirectionTable for SoDir; ClampSettings keeps it in step.
    TDirection CurrentDirection = DirectionTable[4];
};

// Thrown by SettingsStore::ReadFloat when a value exists but is not 8 raw bytes; what() says how
// it is stored ("stored as text instead of 8 raw bytes"), the caller adds where.
class TSettingsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A per-user key/value store with sections and four kinds of value: integers, booleans, floats
// and text. It is used only between Open and Close; reading or writing a closed store, or opening
// an open one, throws std::logic_error. Reading a missing value gives the caller's default.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // forWriting: missing keys and sections may be created.
    virtual void Open(bool forWriting) = 0;
    // Makes the writes permanent and releases the store. Never throws; false when the values
    // could not be written. Closing a closed store does nothing and returns true.
    virtual bool Close() noexcept = 0;
    // Where the values live, for messages (a file path, or a name for a store in memory).
    virtual std::string Location() const = 0;

    // Integers: a 32-bit number, or decimal text that is converted (text that is not a number,
    // or any other form, gives the default).
    virtual std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) = 0;
    // Written as a number, unless the value already exists as text: then as its decimal text.
    virtual void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) = 0;
    // Booleans are read as integers (either form), non-zero is true; written as the text "0" or "1".
    virtual bool ReadBool(const std::string& section, const std::string& key, bool fallback) = 0;
    virtual void WriteBool(const std::string& section, const std::string& key, bool value) = 0;
    // Floats are 8 raw little-endian bytes of an IEEE double. nullopt when the key is missing;
    // throws TSettingsFormatError when the value is stored in another form.
    virtual std::optional<double> ReadFloat(const std::string& section, const std::string& key) = 0;
    virtual void WriteFloat(const std::string& section, const std::string& key, double value) = 0;
    // Text (UTF-8), for the setting that is neither a number nor a switch: the web address.
    // A number reads as its decimal text, as it would once written to a text file; nullopt for
    // a missing key and for raw bytes or any other form. Written as text, whatever was there.
    virtual std::optional<std::string> ReadText(const std::string& section, const std::string& key) = 0;
    virtual void WriteText(const std::string& section, const std::string& key, const std::string& value) = 0;
    // Removes every key for which keep(section, key) is false (a key outside any section has
    // the section ""). Needs the store open for writing.
    virtual void RemoveOtherKeys(const std::function<bool(const std::string&, const std::string&)>& keep) = 0;
    // What the store found wrong with where it lives since this was last asked (a file set
    // aside, one that could not be read), one line each; each is said once. None by default.
    virtual std::vector<std::string> TakeNotices() { return {}; }
};

// Shared by the stores so that every one converts the same way.
// The integer in `text`: an optional sign and decimal digits, nothing else (no spaces), within
// 32 bits; nullopt otherwise.
std::optional<std::int32_t> ParseStoredInteger(std::string_view text);
// A double as its 8 little-endian bytes, and back; DecodeStoredFloat gives nullopt unless
// `size` is exactly 8. Bit patterns (NaN payloads, -0) are kept.
std::array<std::uint8_t, 8> EncodeStoredFloat(double value);
std::optional<double> DecodeStoredFloat(const std::uint8_t* bytes, std::size_t size);

// True for the keys the program reads: the settings below, Setup/Threads, the recent objects
// (recent_files.h) and the last save folder (last_save_folder.h). SaveSettings drops every other
// key from the store.
bool IsSettingsKey(const std::string& section, const std::string& key);

// Opens the store for reading, reads every setting in the fixed order, each with its current
// value as the default, closes the store, then ClampSettings. A float stored in another form
// keeps its current value and gets one line on `report` naming its section and key and the
// value kept (after clamping, as the program goes on with it); loading goes on. The store's
// notices (TakeNotices) go to `report` too. The store is closed also when a read throws.
void LoadSettings(TSettings& settings, SettingsStore& store, std::ostream& report = std::cerr);

// ClampSettings, then opens the store for writing, writes every setting in the same order,
// removes the keys that are not IsSettingsKey (so that a file of foreign keys cannot grow) and
// closes it; "Maximized Window" takes `maximized`, the field is left as it is. Throws
// std::runtime_error naming the store's location when Close reports that the values could not
// be written; the store is closed also when a write throws.
void SaveSettings(TSettings& settings, SettingsStore& store, bool maximized);

// Opens the store for reading, reads Setup/Threads with its current value as the default,
// closes the store and limits it to kThreadsRange. Errors as for LoadSettings.
void LoadThreadsSetting(TSettings& settings, SettingsStore& store);
// The twelve settings added later (section Bake's eight, Source/Align Keep Aspect, Source/Lining-Up
// Aids, Source/Align Refines Distance and Object/Layout), in the same way as LoadSettings and SaveSettings but
// each in its own pass over the store. Saving writes a key only when its value differs from the
// built-in one or the store already holds the key, so a store that never held them stays as it
// was while they keep their built-in values. Errors as for LoadSettings and SaveSettings; saving
// clamps first.
void LoadOptionalSettings(TSettings& settings, SettingsStore& store, std::ostream& report = std::cerr);
void SaveOptionalSettings(TSettings& settings, SettingsStore& store);

// Forces every setting into its allowed values (a NaN float becomes its minimum) and refreshes
// CurrentDirection from SoDir. Booleans are left alone.
void ClampSettings(TSettings& settings);
