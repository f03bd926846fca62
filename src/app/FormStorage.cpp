#include "app/FormStorage.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace mdrv {
namespace {

constexpr const char* Organization = "Korvex";
constexpr const char* Application = "ORMI28_Modem";
constexpr const char* Group = "MdmDrvEdit";

// The file the values live in: the INI file under the test hook's folder, or the user's own
// file, named as QSettings names it (without the system-wide fallbacks, which the editor
// never writes). Empty on Windows, where they live in the registry.
QString SettingsFile() {
    const QString folder = qEnvironmentVariable(FormStorage::TestFolderVariable);
    if (!folder.isEmpty()) {
        return folder + QLatin1Char('/') + Organization + QLatin1Char('/') + Application +
               QStringLiteral(".ini");
    }
#ifdef _WIN32
    return {};
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + Organization + QLatin1Char('/') + Application +
           QStringLiteral(".conf");
#endif
}

std::unique_ptr<QSettings> OpenSettings() {
    const QString file = SettingsFile();
    if (file.isEmpty()) {
        return std::make_unique<QSettings>(Organization, Application);
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

FormStorage::FormStorage() {
    // Checked before QSettings opens the file, which reads all of it at once.
    const QFileInfo file(SettingsFile());
    if (!file.filePath().isEmpty() && file.size() > MaxFileBytes) {
        warning_ = QStringLiteral("Файл настроек %1 больше %2 байт (%3): настройки не прочитаны "
                                  "и не будут сохранены.")
                       .arg(QDir::toNativeSeparators(file.filePath()))
                       .arg(MaxFileBytes)
                       .arg(file.size());
        return;
    }
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup(Group);
    for (const QString& key : settings->childKeys()) {
        values_.insert(key, settings->value(key));
    }
}

FormStorage::~FormStorage() {
    Save();
}

QString FormStorage::Text(const QString& name) const {
    return values_.value(name).toString();
}

int FormStorage::Integer(const QString& name) const {
    return values_.value(name).toInt();
}

QByteArray FormStorage::Bytes(const QString& name) const {
    return values_.value(name).toByteArray();
}

bool FormStorage::Flag(const QString& name, bool absent) const {
    return values_.contains(name) ? values_.value(name).toBool() : absent;
}

void FormStorage::Set(const QString& name, const QVariant& value) {
    values_.insert(name, value);
}

QString FormStorage::Location() {
    // The registry's key on Windows; a file is named without opening it.
    const QString file = SettingsFile();
    return (file.isEmpty() ? OpenSettings()->fileName() : file) + QStringLiteral(" [") + Group +
           QStringLiteral("]");
}

void FormStorage::Save() const {
    if (readOnly_ || !warning_.isEmpty()) {
        return;
    }
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup(Group);
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        settings->setValue(it.key(), it.value());
    }
}

} // namespace mdrv
