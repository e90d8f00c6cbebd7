/*
 * Keeps settings in a map from section and key to a number, text or raw bytes, converting between
 * those forms where a read or write calls for it. Open and Close bracket the reads and writes,
 * which go through Use to be checked and logged before they touch the map. Set and Find reach the
 * map directly, so a test can plant or inspect values without adding to the log. Writes land in
 * the map at once, so Close has nothing to flush and can only report the outcome the test chose.
 */
#include "memory_settings_store.h"

#include <stdexcept>

void MemorySettingsStore::Open(bool forWriting)
{
    if (open_)
        throw std::logic_error("memory settings store: opened twice");
    open_ = true;
    log_.push_back(forWriting ? "open write" : "open read");
}

bool MemorySettingsStore::Close() noexcept
{
    // Closing a closed store logs nothing and returns true, even when closes are set to fail.
    if (!open_)
        return true;
    // Cleared before logging, because push_back can throw and the store must end up closed
    // regardless.
    open_ = false;
    try {
        log_.push_back("close");
    } catch (...) {
        // Only the log entry is lost; the store is closed either way.
    }
    return !closeFails_;
}

std::string MemorySettingsStore::Location() const { return "memory settings store"; }

void MemorySettingsStore::Use(const char* action, const std::string& section, const std::string& key)
{
    // Checked before logging, so a refused call leaves no entry.
    if (!open_)
        throw std::logic_error("memory settings store: " + section + "/" + key + " used while closed");
    log_.push_back(std::string(action) + " " + section + "/" + key);
}

std::int32_t MemorySettingsStore::ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback)
{
    Use("read", section, key);
    const TStoreValue* value = Find(section, key);
    if (value == nullptr)
        return fallback;
    if (const auto* number = std::get_if<std::int32_t>(value))
        return *number;
    // Text that does not parse as an integer gives the fallback, as a missing key does.
    if (const auto* text = std::get_if<std::string>(value))
        return ParseStoredInteger(*text).value_or(fallback);
    return fallback;
}

void MemorySettingsStore::WriteInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    Use("write", section, key);
    const TStoreValue* existing = Find(section, key);
    // A key that holds text stays text: writing 7 over "5" stores "7", while a missing key or one
    // holding raw bytes gets the number 7.
    if (existing != nullptr && std::holds_alternative<std::string>(*existing))
        values_[{section, key}] = std::to_string(value);
    else
        values_[{section, key}] = value;
}

bool MemorySettingsStore::ReadBool(const std::string& section, const std::string& key, bool fallback)
{
    // ReadInteger does the check and the logging, so one call makes one log entry. A stored 2
    // reads as true; the fallback travels as 1 or 0 and comes back unchanged.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void MemorySettingsStore::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Use("write", section, key);
    values_[{section, key}] = std::string(value ? "1" : "0");
}

std::optional<double> MemorySettingsStore::ReadFloat(const std::string& section, const std::string& key)
{
    Use("read", section, key);
    const TStoreValue* value = Find(section, key);
    if (value == nullptr)
        return std::nullopt;
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(value)) {
        // A missing key gives nullopt, but a value in the wrong form throws, so the caller can
        // tell the two apart.
        if (std::optional<double> result = DecodeStoredFloat(bytes->data(), bytes->size()))
            return result;
        throw TSettingsFormatError("stored as " + std::to_string(bytes->size()) + " raw bytes instead of 8");
    }
    // Raw bytes were handled above, so whatever is not text here is a number.
    throw TSettingsFormatError(std::holds_alternative<std::string>(*value)
                                   ? "stored as text instead of 8 raw bytes"
                                   : "stored as a number instead of 8 raw bytes");
}

void MemorySettingsStore::WriteFloat(const std::string& section, const std::string& key, double value)
{
    Use("write", section, key);
    const auto bytes = EncodeStoredFloat(value);
    values_[{section, key}] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::string> MemorySettingsStore::ReadText(const std::string& section, const std::string& key)
{
    Use("read", section, key);
    const TStoreValue* value = Find(section, key);
    if (value == nullptr)
        return std::nullopt;
    if (const auto* text = std::get_if<std::string>(value))
        return *text;
    if (const auto* number = std::get_if<std::int32_t>(value))
        return std::to_string(*number);
    return std::nullopt;
}

void MemorySettingsStore::WriteText(const std::string& section, const std::string& key, const std::string& value)
{
    Use("write", section, key);
    values_[{section, key}] = value;
}

void MemorySettingsStore::Set(const std::string& section, const std::string& key, TStoreValue value)
{
    values_[{section, key}] = std::move(value);
}

const TStoreValue* MemorySettingsStore::Find(const std::string& section, const std::string& key) const
{
    const auto it = values_.find({section, key});
    return it == values_.end() ? nullptr : &it->second;
}

void MemorySettingsStore::RemoveOtherKeys(const std::function<bool(const std::string&, const std::string&)>& keep)
{
    if (!open_)
        throw std::logic_error("memory settings store: keys removed while closed");
    for (auto it = values_.begin(); it != values_.end();) {
        if (keep(it->first.first, it->first.second)) {
            ++it;
            continue;
        }
        // Logged before the erase, which destroys the strings the iterator refers to; erase then
        // returns the next entry.
        log_.push_back("remove " + it->first.first + "/" + it->first.second);
        it = values_.erase(it);
    }
}
