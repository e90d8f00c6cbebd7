#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/settings.h"

class QSettings;
class QTemporaryFile;

// The user's settings through QSettings. On Linux that is an INI file under the XDG config
// location ($XDG_CONFIG_HOME/MIREL PROJECT/TEXORA3.conf); sections are INI groups and the key
// names keep their spaces (QSettings escapes them as %20 in the file).
//
// Value kinds: a number is an int QVariant, text a QString, raw bytes a QByteArray (in the file
// "@ByteArray(...)", escaped so that all 256 byte values come back).
//
// Integers and text in the INI format: the file holds a number as its decimal text, so a value
// read from the file is a QString whether it was written as a number or as text, and the two
// forms cannot be told apart there. The rule, which also holds for typed backends:
// - ReadInteger takes an int QVariant, or a QString holding a decimal number (ParseStoredInteger;
//   QSettings has already trimmed surrounding spaces); anything else gives the default.
// - WriteInteger writes a QString of the decimal text when the existing value is a QString,
//   otherwise an int QVariant. In the INI file both come out as the same characters, so what the
//   file holds after a save is the same whichever form the value had.
// - ReadBool reads through ReadInteger; WriteBool writes the QString "0" or "1".
// - ReadFloat takes only a QByteArray of exactly 8 bytes; a float in plain text ("1.25") or any
//   other form throws TSettingsFormatError.
// - ReadText takes a QString, or an int QVariant as its decimal text, so that a number reads the
//   same before and after the file is parsed again; a QByteArray, a list (an unquoted value with
//   a comma, "a,b") or any other form gives nullopt. WriteText writes a QString, which QSettings
//   quotes and escapes as needed: spaces, "=", ";", ",", quotes, backslashes, control characters
//   and a leading "@" all come back unchanged. Non-ASCII text is kept as UTF-8 in the file;
//   bytes that are not valid UTF-8 come back as U+FFFD.
//
// The file is handled as a careful editor handles a file, since anything may stand at its name:
// - It is read only when it is a regular file (also through a symbolic link) of at most
//   kMaxFileSize bytes, from one open that is checked again after opening. A larger one is
//   renamed to "TEXORA3.conf.bad" (replacing an older one) and the built-in values are used;
//   anything else (a FIFO, a device, a folder) is never opened, so no read can block the window.
//   Either case is one notice (TakeNotices).
// - QSettings works on a copy of what was read, never on the file: a private copy when reading,
//   and when writing a new file beside the target (created with the umask's permissions, or
//   those of the file it replaces), which is synced and renamed over the name on Close. So a
//   symbolic link at the name is replaced by a regular file holding the settings: the link's
//   target, which may be a device or another user's file, is never written, and refusing would
//   leave the window unable to save at all. A FIFO or device node at the name is replaced the
//   same way; a folder there makes Close fail.
// - SaveSettings drops keys the program does not know (RemoveOtherKeys), so a file full of
//   foreign keys shrinks to the settings instead of growing.
//
// The QSettings object exists only between Open and Close, so nothing is held or cached by this
// class outside LoadSettings and SaveSettings. Each Open parses the file again.
class QtSettingsStore final : public SettingsStore {
public:
    static constexpr const char* kOrganization = "MIREL PROJECT";
    static constexpr const char* kApplication = "TEXORA3";
    // The settings of this program fit in a few kilobytes; a file far beyond that is not theirs.
    static constexpr std::int64_t kMaxFileSize = std::int64_t(1) << 20;

    // The user's store: where QSettings(NativeFormat, UserScope, kOrganization, kApplication)
    // keeps it, $XDG_CONFIG_HOME (or ~/.config)/kOrganization/kApplication.conf.
    QtSettingsStore();
    // An INI file at iniPath; missing folders are created when it is written.
    explicit QtSettingsStore(std::string iniPath);
    ~QtSettingsStore() override;
    QtSettingsStore(const QtSettingsStore&) = delete;
    QtSettingsStore& operator=(const QtSettingsStore&) = delete;

    void Open(bool forWriting) override;
    // For writing: syncs the new file and renames it into place. False when it could not be
    // written or renamed (the new file is removed again, the old one stays); a malformed file that
    // was read is not a failure, it is written cleanly.
    bool Close() noexcept override;
    // The file path once the store has been opened; before that the explicit path, or a
    // description of the user's store.
    std::string Location() const override;

    std::int32_t ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback) override;
    void WriteInteger(const std::string& section, const std::string& key, std::int32_t value) override;
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) override;
    void WriteBool(const std::string& section, const std::string& key, bool value) override;
    std::optional<double> ReadFloat(const std::string& section, const std::string& key) override;
    void WriteFloat(const std::string& section, const std::string& key, double value) override;
    std::optional<std::string> ReadText(const std::string& section, const std::string& key) override;
    void WriteText(const std::string& section, const std::string& key, const std::string& value) override;
    void RemoveOtherKeys(const std::function<bool(const std::string&, const std::string&)>& keep) override;
    std::vector<std::string> TakeNotices() override;

private:
    QSettings& Opened(const std::string& section, const std::string& key);
    void Notice(const std::string& text);

    std::optional<std::string> iniPath_;
    std::string location_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<QTemporaryFile> readCopy_; // the private copy while open for reading
    std::string writePath_;                    // the new file while open for writing
    bool writeFailed_ = false;                 // open for writing, but no new file could be made
    std::vector<std::string> notices_;
    std::vector<std::string> told_; // every notice given, so that each is given once
};
