/*
 * Keeps settings in one INI file through two handles: numbers_ takes the integers, switches and
 * floats, and a separate QSettings takes the text. Open has to come before text is read or
 * written, because it creates the text handle from the path numbers_ reports. Close syncs and
 * drops that handle, then closes numbers_.
 */
#include "app/window_settings_store.h"

#include <stdexcept>

#include <QSettings>
#include <QString>
#include <QVariant>

namespace {

QString KeyPath(const std::string& section, const std::string& key)
{
    // QSettings splits groups at the slash: section "View" and key "Url" become Url= under [View].
    return QString::fromStdString(section + "/" + key);
}

} // namespace

WindowSettingsStore::WindowSettingsStore() = default;

WindowSettingsStore::WindowSettingsStore(std::string iniPath) : numbers_(std::move(iniPath)) {}

WindowSettingsStore::~WindowSettingsStore()
{
    // The result is lost here, so a caller who needs to know whether the write succeeded calls
    // Close beforehand.
    Close();
}

void WindowSettingsStore::Open(bool forWriting)
{
    numbers_.Open(forWriting);
    // Opened, the numbers' store names its file; the text goes into the same one.
    text_ = std::make_unique<QSettings>(QString::fromStdString(numbers_.Location()), QSettings::IniFormat);
}

bool WindowSettingsStore::Close() noexcept
{
    bool written = true;
    if (text_) {
        try {
            text_->sync();
            // Only AccessError counts as a failed write; a FormatError still leaves written true.
            written = text_->status() != QSettings::AccessError;
        } catch (...) {
            written = false;
        }
        text_.reset();
    }
    // numbers_.Close() stands on the left so that it runs even after the text failed; the other
    // way round, && would skip it.
    return numbers_.Close() && written;
}

std::string WindowSettingsStore::Location() const
{
    return numbers_.Location();
}

std::int32_t WindowSettingsStore::ReadInteger(const std::string& section, const std::string& key,
                                              std::int32_t fallback)
{
    return numbers_.ReadInteger(section, key, fallback);
}

void WindowSettingsStore::WriteInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    numbers_.WriteInteger(section, key, value);
}

bool WindowSettingsStore::ReadBool(const std::string& section, const std::string& key, bool fallback)
{
    return numbers_.ReadBool(section, key, fallback);
}

void WindowSettingsStore::WriteBool(const std::string& section, const std::string& key, bool value)
{
    numbers_.WriteBool(section, key, value);
}

std::optional<double> WindowSettingsStore::ReadFloat(const std::string& section, const std::string& key)
{
    return numbers_.ReadFloat(section, key);
}

void WindowSettingsStore::WriteFloat(const std::string& section, const std::string& key, double value)
{
    numbers_.WriteFloat(section, key, value);
}

QSettings& WindowSettingsStore::Opened(const std::string& section, const std::string& key)
{
    // text_ is null before Open and again after Close.
    if (!text_)
        throw std::logic_error(Location() + ": " + section + "/" + key + " used while the store is closed");
    return *text_;
}

std::optional<std::string> WindowSettingsStore::ReadText(const std::string& section, const std::string& key)
{
    const QVariant value = Opened(section, key).value(KeyPath(section, key));
    // An unquoted INI value with commas, such as a,b, loads as a QStringList and gives nullopt
    // here.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

void WindowSettingsStore::WriteText(const std::string& section, const std::string& key, const std::string& value)
{
    Opened(section, key).setValue(KeyPath(section, key), QString::fromStdString(value));
}
