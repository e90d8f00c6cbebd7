#include "app/qt_settings_store.h"

#include <stdexcept>

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace {

QString KeyPath(const std::string& section, const std::string& key)
{
    return QString::fromStdString(section + "/" + key);
}

} // namespace

QtSettingsStore::QtSettingsStore()
    : location_(std::string("the user settings of ") + kOrganization + "/" + kApplication)
{}

QtSettingsStore::QtSettingsStore(std::string iniPath) : iniPath_(iniPath), location_(std::move(iniPath)) {}

QtSettingsStore::~QtSettingsStore() { Close(); }

void QtSettingsStore::Open(bool /*forWriting*/)
{
    // QSettings creates missing groups, keys and folders itself when it writes.
    if (settings_)
        throw std::logic_error(location_ + ": settings store opened twice");
    if (iniPath_)
        settings_ = std::make_unique<QSettings>(QString::fromStdString(*iniPath_), QSettings::IniFormat);
    else
        settings_ =
            std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
    location_ = settings_->fileName().toStdString();
}

bool QtSettingsStore::Close() noexcept
{
    if (!settings_)
        return true;
    bool written = false;
    try {
        settings_->sync();
        written = settings_->status() != QSettings::AccessError;
    } catch (...) {
        written = false;
    }
    settings_.reset();
    return written;
}

std::string QtSettingsStore::Location() const { return location_; }

QSettings& QtSettingsStore::Opened(const std::string& section, const std::string& key)
{
    if (!settings_)
        throw std::logic_error(location_ + ": " + section + "/" + key + " used while the store is closed");
    return *settings_;
}

std::int32_t QtSettingsStore::ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback)
{
    const QVariant value = Opened(section, key).value(KeyPath(section, key));
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::QString:
        return ParseStoredInteger(value.toString().toStdString()).value_or(fallback);
    default:
        return fallback;
    }
}

void QtSettingsStore::WriteInteger(const std::string& section, const std::string& key, std::int32_t value)
{
    QSettings& settings = Opened(section, key);
    const QString path = KeyPath(section, key);
    if (settings.value(path).typeId() == QMetaType::QString)
        settings.setValue(path, QString::number(value));
    else
        settings.setValue(path, int(value));
}

bool QtSettingsStore::ReadBool(const std::string& section, const std::string& key, bool fallback)
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void QtSettingsStore::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Opened(section, key).setValue(KeyPath(section, key), QString(value ? "1" : "0"));
}

std::optional<double> QtSettingsStore::ReadFloat(const std::string& section, const std::string& key)
{
    const QVariant value = Opened(section, key).value(KeyPath(section, key));
    if (!value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (std::optional<double> result =
                DecodeStoredFloat(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())))
            return result;
        throw TSettingsFormatError("stored as " + std::to_string(bytes.size()) + " raw bytes instead of 8");
    }
    case QMetaType::QString:
        throw TSettingsFormatError("stored as text instead of 8 raw bytes");
    default: {
        const char* name = value.typeName();
        throw TSettingsFormatError(std::string("stored as ") + (name ? name : "an unknown type") +
                                   " instead of 8 raw bytes");
    }
    }
}

void QtSettingsStore::WriteFloat(const std::string& section, const std::string& key, double value)
{
    const auto bytes = EncodeStoredFloat(value);
    Opened(section, key)
        .setValue(KeyPath(section, key),
                  QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

std::optional<std::string> QtSettingsStore::ReadText(const std::string& section, const std::string& key)
{
    const QVariant value = Opened(section, key).value(KeyPath(section, key));
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::Int:
        // Until the file is parsed again QSettings hands back the int that was written.
        return std::to_string(value.toInt());
    default:
        return std::nullopt;
    }
}

void QtSettingsStore::WriteText(const std::string& section, const std::string& key, const std::string& value)
{
    Opened(section, key).setValue(KeyPath(section, key), QString::fromStdString(value));
}
