#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bake/directions.h"

// The 25 user settings, named by their store keys, with their built-in values. One TSettings
// lives for the whole run of the program; tests and the CLI build their own.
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
    bool FileOverWrite = false;     // key "File OverWrite"
    bool UseDirect2D = false;       // key "useDirect2D"
    double EditScaleFactor = 1.15;  // key "Edit Scale Factor"
    double EditScaleMax = 2040.0;   // key "Edit Scale Max"
    double EditScaleMin = 127.5;    // key "Edit Scale Min"
    std::int32_t SoObjWidth = 128;
    std::int32_t DepthMapWidth = 1024;
    bool MaximizedWindow = false;   // key "Maximized Window"

    // The row of DirectionTable for SoDir; ClampSettings keeps it in step.
    TDirection CurrentDirection = DirectionTable[4];
};

// A per-user key/value store with sections and three value kinds. Reading a missing value gives
// the caller's default.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // Integers: a 32-bit number, or decimal text that is converted (text that is not a number
    // gives the default).
    virtual std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) = 0;
    // Written as a number, unless the value already exists as text: then as its decimal text.
    virtual void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) = 0;
    // Booleans are read as integers, non-zero is true; written as the text "0" or "1".
    virtual bool ReadBool(const std::string& section, const std::string& key, bool fallback) = 0;
    virtual void WriteBool(const std::string& section, const std::string& key, bool value) = 0;
    // Floats are 8 raw little-endian bytes of an IEEE double. nullopt when the key is missing;
    // throws TSettingsFormatError when the value is stored in another form.
    virtual std::optional<double> ReadFloat(const std::string& section, const std::string& key) = 0;
    virtual void WriteFloat(const std::string& section, const std::string& key, double value) = 0;
};

class TSettingsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads every setting in the store's order, each with its current value as the default, then
// ClampSettings. A float stored in another form keeps its current value and is reported on
// stderr.
void LoadSettings(TSettings& settings, SettingsStore& store);

// ClampSettings, then writes every setting in the same order; "Maximized Window" takes the
// argument.
void SaveSettings(TSettings& settings, SettingsStore& store, bool maximized);

// Forces every setting into its allowed values and refreshes CurrentDirection from SoDir.
void ClampSettings(TSettings& settings);
