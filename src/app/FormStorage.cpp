#include "app/FormStorage.h"

#include <QSettings>

#include <memory>

namespace mdrv {
namespace {

constexpr const char* Organization = "Korvex";
constexpr const char* Application = "ORMI28_Modem";
constexpr const char* Group = "MdmDrvEdit";

// The INI file under the test hook's folder; empty when no folder is named.
QString TestFile() {
    const QString folder = qEnvironmentVariable(FormStorage::TestFolderVariable);
    if (folder.isEmpty()) {
        return {};
    }
    return folder + QLatin1Char('/') + Organization + QLatin1Char('/') + Application +
           QStringLiteral(".ini");
}

// The user's own place, or the private INI file of a test run.
std::unique_ptr<QSettings> OpenSettings() {
    const QString file = TestFile();
    if (file.isEmpty()) {
        return std::make_unique<QSettings>(Organization, Application);
    }
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

FormStorage::FormStorage() {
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

void FormStorage::Set(const QString& name, const QVariant& value) {
    values_.insert(name, value);
}

QString FormStorage::Location() {
    return OpenSettings()->fileName() + QStringLiteral(" [") + Group + QStringLiteral("]");
}

void FormStorage::Save() const {
    if (readOnly_) {
        return;
    }
    const std::unique_ptr<QSettings> settings = OpenSettings();
    settings->beginGroup(Group);
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        settings->setValue(it.key(), it.value());
    }
}

} // namespace mdrv
