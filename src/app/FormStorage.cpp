#include "app/FormStorage.h"

#include <QSettings>

namespace mdrv {
namespace {

constexpr const char* Organization = "Korvex";
constexpr const char* Application = "ORMI28_Modem";
constexpr const char* Group = "MdmDrvEdit";

} // namespace

FormStorage::FormStorage() {
    QSettings settings(Organization, Application);
    settings.beginGroup(Group);
    for (const QString& key : settings.childKeys()) {
        values_.insert(key, settings.value(key));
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
    const QSettings settings(Organization, Application);
    return settings.fileName() + QStringLiteral(" [") + Group + QStringLiteral("]");
}

void FormStorage::Save() const {
    if (readOnly_) {
        return;
    }
    QSettings settings(Organization, Application);
    settings.beginGroup(Group);
    for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        settings.setValue(it.key(), it.value());
    }
}

} // namespace mdrv
