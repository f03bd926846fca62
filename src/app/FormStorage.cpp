#include "app/FormStorage.h"

#include <QSettings>

namespace mdrv {
namespace {

constexpr const char* Organization = "Korvex";
constexpr const char* Application = "ORMI28_Modem";
constexpr const char* Group = "MdmDrvEdit";

} // namespace

TFormStorage::TFormStorage() {
    QSettings settings(Organization, Application);
    settings.beginGroup(Group);
    for (const QString& key : settings.childKeys()) {
        values_.insert(key, settings.value(key));
    }
}

TFormStorage::~TFormStorage() {
    Save();
}

QString TFormStorage::Text(const QString& name) const {
    return values_.value(name).toString();
}

int TFormStorage::Integer(const QString& name) const {
    return values_.value(name).toInt();
}

QByteArray TFormStorage::Bytes(const QString& name) const {
    return values_.value(name).toByteArray();
}

void TFormStorage::Set(const QString& name, const QVariant& value) {
    values_.insert(name, value);
}

QString TFormStorage::Location() {
    const QSettings settings(Organization, Application);
    return settings.fileName() + QStringLiteral(" [") + Group + QStringLiteral("]");
}

void TFormStorage::Save() const {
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
