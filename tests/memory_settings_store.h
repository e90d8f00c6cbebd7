#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "session/settings.h"

// A stored value in one of the three forms a store knows: a 32-bit number, text, raw bytes. The
// four kinds of setting map onto them: integers as numbers (or text), booleans and text as text,
// floats as raw bytes.
using TStoreValue = std::variant<std::int32_t, std::string, std::vector<std::uint8_t>>;

// A SettingsStore in memory, for tests: values can be seeded in any form and inspected in the
// form they were written, and every open, read, write and close is logged in order. Seeding and
// inspecting work whether the store is open or not; the SettingsStore calls need it open.
class MemorySettingsStore : public SettingsStore {
public:
    void Open(bool forWriting) override;
    bool Close() noexcept override;
    std::string Location() const override;

    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) override;
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override;
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) override;
    void WriteBool(const std::string& section, const std::string& key, bool value) override;
    std::optional<double> ReadFloat(const std::string& section, const std::string& key) override;
    void WriteFloat(const std::string& section, const std::string& key, double value) override;
    // Kept byte for byte; a number reads as its decimal text, raw bytes as nullopt.
    std::optional<std::string> ReadText(const std::string& section, const std::string& key) override;
    void WriteText(const std::string& section, const std::string& key, const std::string& value) override;
    // Each key removed is logged as "remove SECTION/KEY".
    void RemoveOtherKeys(const std::function<bool(const std::string&, const std::string&)>& keep) override;

    void Set(const std::string& section, const std::string& key, TStoreValue value);
    // nullptr when the key is missing. The pointer lasts until the next change of that key.
    const TStoreValue* Find(const std::string& section, const std::string& key) const;
    std::size_t Size() const { return values_.size(); }

    bool IsOpen() const { return open_; }
    // "open read", "open write", "read SECTION/KEY", "write SECTION/KEY", "remove SECTION/KEY",
    // "close", in call order.
    const std::vector<std::string>& Log() const { return log_; }
    // Makes the next closes report that the values could not be written (they stay in memory).
    void SetCloseFails(bool fails) { closeFails_ = fails; }

private:
    void Use(const char* action, const std::string& section, const std::string& key);

    std::map<std::pair<std::string, std::string>, TStoreValue> values_;
    std::vector<std::string> log_;
    bool open_ = false;
    bool closeFails_ = false;
};
