#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/qt_settings_store.h"
#include "app/settings.h"

class QSettings;

// The store the window loads at start-up and saves at exit: QtSettingsStore for the numbers,
// switches and floats, and text values (the web address) in the same INI file, written as plain
// INI strings. QSettings shares one in-memory copy of a file per process, so the two views of the
// file see each other's writes and either sync writes both.
class WindowSettingsStore final : public SettingsStore {
public:
    // The user's store (QtSettingsStore's default location).
    WindowSettingsStore();
    // An INI file at iniPath, for tests.
    explicit WindowSettingsStore(std::string iniPath);
    ~WindowSettingsStore() override;
    WindowSettingsStore(const WindowSettingsStore&) = delete;
    WindowSettingsStore& operator=(const WindowSettingsStore&) = delete;

    void Open(bool forWriting) override;
    // False when either view of the file could not be written.
    bool Close() noexcept override;
    std::string Location() const override;

    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) override;
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override;
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) override;
    void WriteBool(const std::string& section, const std::string& key, bool value) override;
    std::optional<double> ReadFloat(const std::string& section, const std::string& key) override;
    void WriteFloat(const std::string& section, const std::string& key, double value) override;
    // A QString value; nullopt for a missing key or any other kind of value.
    std::optional<std::string> ReadText(const std::string& section, const std::string& key) override;
    void WriteText(const std::string& section, const std::string& key, const std::string& value) override;

private:
    QSettings& Opened(const std::string& section, const std::string& key);

    QtSettingsStore numbers_;
    std::unique_ptr<QSettings> text_;
};
