#pragma once
// The window's stored values under "MdmDrvEdit": read once when the window is created, kept
// in memory while it runs, written back when it is destroyed.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace mdrv {

class FormStorage {
public:
    FormStorage();
    ~FormStorage();
    FormStorage(const FormStorage&) = delete;
    FormStorage& operator=(const FormStorage&) = delete;

    // A value never stored reads as "" or 0.
    QString Text(const QString& name) const;
    int Integer(const QString& name) const;
    QByteArray Bytes(const QString& name) const;
    // A flag never stored reads as `absent`.
    bool Flag(const QString& name, bool absent) const;
    void Set(const QString& name, const QVariant& value);

    // A settings file beyond this is not what the editor wrote: reading it would take seconds
    // and gigabytes. Its values are not read, and it is not written.
    static constexpr qint64 MaxFileBytes = qint64{1024} * 1024;
    // Why the stored values were not read; empty when they were.
    const QString& Warning() const { return warning_; }

    // A run that only looks (the screenshot) leaves the user's settings as they were.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    void Save() const;
    // Where the values live, as the user finds them: the file, or the registry key on Windows.
    static QString Location();

    // A test hook: when this environment variable names a folder, the values live in an INI
    // file there instead of the user's own place, so that no test run reads or overwrites the
    // user's settings (on Windows the registry, which no other variable redirects). It is
    // read each time the values are opened, so a program started from a test inherits it.
    static constexpr const char* TestFolderVariable = "MDRV_SETTINGS_FOLDER";

private:
    QVariantMap values_;
    bool readOnly_ = false;
    QString warning_;
};

} // namespace mdrv
