/*
 * Keeps settings in an INI file through QSettings, which works on a copy and not on the file
 * itself. Open reads the file's bytes and puts them in a new file beside it for writing, or in a
 * temporary file for reading. The typed reads and writes then use that copy, and Close renames the
 * new file over the settings, so a failed save leaves the old ones in place. Reads and writes are
 * allowed only between Open and Close. Problems met while reading are collected as notices, which
 * the caller fetches with TakeNotices.
 */
#include "app/qt_settings_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

namespace {

// QSettings takes the part before the slash as the INI group: "window" and "width" become
// "window/width", the key width under [window].
QString KeyPath(const std::string& section, const std::string& key)
{
    return QString::fromStdString(section + "/" + key);
}

std::string SystemError(int error) { return std::strerror(error); }

// What was read at the settings' name, and the permissions a file that replaces it keeps.
struct TReadFile {
    // Empty for a missing or rejected file as well as for an empty one; Open treats them alike, as
    // settings without keys.
    QByteArray Bytes;
    mode_t Mode = 0; // 0: none to keep, the umask decides
};

// Reads the file at path when it is a regular file (or a link to one) of at most maxSize
// bytes; otherwise reads nothing and says why through notice. A file too large is moved aside
// to path + ".bad".
TReadFile ReadSettingsFile(const std::string& path, std::int64_t maxSize,
                           const std::function<void(const std::string&)>& notice)
{
    // Works on the name, so for a symbolic link the link itself is moved and not its target. An
    // earlier ".bad" file is replaced. The shift turns bytes into whole MiB, for example 4194304
    // into 4.
    const auto setAside = [&] {
        const std::string bad = path + ".bad";
        if (::rename(path.c_str(), bad.c_str()) == 0)
            notice(path + ": larger than " + std::to_string(maxSize >> 20) + " MiB, so not settings; moved to " + bad +
                   ", the built-in settings are used");
        else
            notice(path + ": larger than " + std::to_string(maxSize >> 20) +
                   " MiB, so not settings; not read, the built-in settings are used (it could not be moved aside: " +
                   SystemError(errno) + ")");
    };
    struct stat info {};
    // lstat looks at the link itself, so a link can be told from a file. A missing file is the
    // normal first start and gives no notice.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            notice(path + ": cannot read the settings (" + SystemError(errno) + "); the built-in settings are used");
        return {};
    }
    const bool link = S_ISLNK(info.st_mode);
    // For a link this overwrites info with the target's data, so the type and size checks below
    // apply to the target.
    if (link && ::stat(path.c_str(), &info) != 0) {
        notice(path + ": a symbolic link to nothing readable; the built-in settings are used, and saving replaces "
                      "the link by a file");
        return {};
    }
    // Checked before any open: opening a FIFO waits for a writer, a device may do anything.
    if (!S_ISREG(info.st_mode)) {
        notice(path + ": not a regular file, so not read; the built-in settings are used");
        return {};
    }
    if (info.st_size > maxSize) {
        setAside();
        return {};
    }
    // O_NONBLOCK keeps the open from waiting should the name have become a FIFO since the check,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        notice(path + ": cannot read the settings (" + SystemError(errno) + "); the built-in settings are used");
        return {};
    }
    TReadFile file;
    // Whatever was swapped in between the check and the open is checked again.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        notice(path + ": not a regular file, so not read; the built-in settings are used");
        return {};
    }
    // Drops the file type bits and keeps the permissions: 0100600 becomes 0600.
    file.Mode = info.st_mode & 07777;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close may change errno.
            const int error = errno;
            ::close(fd);
            notice(path + ": cannot read the settings (" + SystemError(error) + "); the built-in settings are used");
            return {};
        }
        if (n == 0)
            break;
        file.Bytes.append(chunk, qsizetype(n));
        // The file can grow after its size was checked, so the limit is applied to the bytes
        // really read; at most one chunk is held beyond it.
        if (file.Bytes.size() > maxSize) {
            ::close(fd);
            setAside();
            return {};
        }
    }
    ::close(fd);
    if (link)
        notice(path + ": a symbolic link; the settings are read through it, and saving replaces the link by a "
                      "regular file");
    return file;
}

// write may take fewer bytes than offered: if 4 of 10 are accepted, the loop goes on with the
// remaining 6. A result of 0 counts as failure, so the loop cannot spin, and an empty array
// succeeds without a write.
bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= std::size_t(n);
    }
    return true;
}

// Makes what was written to path (and its name in folder) last through a power cut.
bool SyncFile(const std::string& path, int flags)
{
    // fsync works on the file and not on one descriptor's writes, so a fresh read-only descriptor
    // is enough for data QSettings wrote. The flags let the same function open a folder.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close stands first so that it runs even when fsync failed.
    return ::close(fd) == 0 && synced;
}

} // namespace

// Until Open puts the real path there, location_ is only a description for messages.
QtSettingsStore::QtSettingsStore()
    : location_(std::string("the user settings of ") + kOrganization + "/" + kApplication)
{}

// Members are initialised in the order of their declaration, so iniPath_ must come before
// location_: it copies the string that location_ then moves away.
QtSettingsStore::QtSettingsStore(std::string iniPath) : iniPath_(iniPath), location_(std::move(iniPath)) {}

// Destroying an open store saves it too, but the result is lost; a caller that must know calls
// Close itself.
QtSettingsStore::~QtSettingsStore() { Close(); }

// told_ is not emptied by TakeNotices, so the same text is reported once in the life of the store
// even when the file is opened many times.
void QtSettingsStore::Notice(const std::string& text)
{
    if (std::find(told_.begin(), told_.end(), text) != told_.end())
        return;
    told_.push_back(text);
    notices_.push_back(text);
}

std::vector<std::string> QtSettingsStore::TakeNotices() { return std::exchange(notices_, {}); }

void QtSettingsStore::Open(bool forWriting)
{
    if (settings_)
        throw std::logic_error(location_ + ": settings store opened twice");
    // The place QSettings(NativeFormat, UserScope, ...) uses on Linux.
    const std::string path =
        iniPath_ ? *iniPath_
                 : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() + "/" +
                       kOrganization + "/" + kApplication + ".conf";
    // Close renames onto this path, so it has to be set before any writing starts.
    location_ = path;
    const TReadFile read = ReadSettingsFile(path, kMaxFileSize, [this](const std::string& text) { Notice(text); });

    if (forWriting) {
        // Missing folders are created, as QSettings did.
        const QString folder = QFileInfo(QString::fromStdString(path)).absolutePath();
        QDir().mkpath(folder);
        // Only a name already taken leads to the next number, as from path.new-4321-0 to
        // path.new-4321-1; any other error ends the search. The file lies beside the settings
        // because rename cannot cross file systems.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST)
                    continue;
                break;
            }
            // The mode given to open is cut by the umask, so the old permissions are set
            // explicitly, and before the content goes in.
            const bool written = (read.Mode == 0 || ::fchmod(fd, read.Mode) == 0) && WriteAll(fd, read.Bytes);
            if (::close(fd) == 0 && written) {
                writePath_ = candidate;
            } else {
                ::unlink(candidate.c_str());
            }
            break;
        }
        if (!writePath_.empty()) {
            settings_ = std::make_unique<QSettings>(QString::fromStdString(writePath_), QSettings::IniFormat);
            return;
        }
        // The new file could not be made: reads still work on a copy, and Close reports failure.
        writeFailed_ = true;
    }
    // Changes made in this branch land in the temporary copy and do not reach the settings file.
    readCopy_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/texora-settings-XXXXXX.conf");
    if (readCopy_->open()) {
        readCopy_->write(read.Bytes);
        // QSettings opens the file by name, so bytes still in this object's buffer would be
        // missing for it.
        readCopy_->flush();
    }
    settings_ = std::make_unique<QSettings>(readCopy_->fileName(), QSettings::IniFormat);
}

bool QtSettingsStore::Close() noexcept
{
    if (!settings_)
        return true;
    bool written = !writeFailed_;
    try {
        if (!writePath_.empty()) {
            settings_->sync();
            // The order matters: the data must be on disk before the rename gives it the settings'
            // name, or a power cut could leave an incomplete file there. The rename swaps old for
            // new in one step. Of the QSettings states only AccessError counts as a failed save.
            written = settings_->status() != QSettings::AccessError && SyncFile(writePath_, O_RDONLY) &&
                      ::rename(writePath_.c_str(), location_.c_str()) == 0;
            if (written) {
                const std::string folder = QFileInfo(QString::fromStdString(location_)).absolutePath().toStdString();
                // The result is ignored because the new settings are already in place under their
                // name.
                SyncFile(folder, O_RDONLY | O_DIRECTORY);
            }
        }
    } catch (...) {
        written = false;
    }
    // The QSettings destructor writes pending changes, so it must run before the temporary file
    // goes or the new file is unlinked; otherwise it could create the file again.
    settings_.reset();
    readCopy_.reset();
    if (!writePath_.empty() && !written)
        ::unlink(writePath_.c_str());
    // Cleared so that the store can be opened again, for reading or for writing.
    writePath_.clear();
    writeFailed_ = false;
    return written;
}

std::string QtSettingsStore::Location() const { return location_; }

// The check that every typed read and write passes. The reference is valid only until Close
// destroys the QSettings.
QSettings& QtSettingsStore::Opened(const std::string& section, const std::string& key)
{
    if (!settings_)
        throw std::logic_error(location_ + ": " + section + "/" + key + " used while the store is closed");
    return *settings_;
}

std::int32_t QtSettingsStore::ReadInteger(const std::string& section, const std::string& key, std::int32_t fallback)
{
    const QVariant value = Opened(section, key).value(KeyPath(section, key));
    // A value parsed from the file arrives as text, one set by WriteInteger since Open may still
    // be an int. A missing key has neither type and gives the fallback, as does text that does not
    // parse.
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
    // Keeps the type the value has now: text is replaced by text, and a missing key or any other
    // type by an int. ReadInteger takes both.
    if (settings.value(path).typeId() == QMetaType::QString)
        settings.setValue(path, QString::number(value));
    else
        settings.setValue(path, int(value));
}

bool QtSettingsStore::ReadBool(const std::string& section, const std::string& key, bool fallback)
{
    // Any number except 0 reads as true. The fallback travels as 1 or 0, so a missing or
    // unreadable value returns it unchanged.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void QtSettingsStore::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Opened(section, key).setValue(KeyPath(section, key), QString(value ? "1" : "0"));
}

// Tells a missing key, which gives nullopt, from a value of the wrong kind, which throws
// TSettingsFormatError. A number typed into the file by hand, such as 1.5, arrives as text and
// therefore throws.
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
    // Stored as a byte array, the one type ReadFloat accepts. QSettings marks it as such in the
    // file, so the type survives a new parse.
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
    // A missing key and a byte array both end here, while a key stored with empty text gives an
    // empty string and not nullopt.
    default:
        return std::nullopt;
    }
}

void QtSettingsStore::WriteText(const std::string& section, const std::string& key, const std::string& value)
{
    Opened(section, key).setValue(KeyPath(section, key), QString::fromStdString(value));
}

void QtSettingsStore::RemoveOtherKeys(const std::function<bool(const std::string&, const std::string&)>& keep)
{
    // The empty names serve only the error text of a closed store.
    QSettings& settings = Opened("", "");
    // allKeys returns a separate list, so removing entries inside the loop does not disturb it.
    for (const QString& name : settings.allKeys()) {
        const std::string full = name.toStdString();
        // Split at the first slash: "a/b/c" gives section "a" and key "b/c", and a name without a
        // slash is offered with an empty section.
        const std::size_t slash = full.find('/');
        const std::string section = slash == std::string::npos ? std::string() : full.substr(0, slash);
        const std::string key = slash == std::string::npos ? full : full.substr(slash + 1);
        if (!keep(section, key))
            settings.remove(name);
    }
}
