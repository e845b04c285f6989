#include "app/settings_store.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <cmath>
#include <utility>

namespace brimsnap {

QVariant stored_as(const QVariant& stored, BoundValue::Kind kind) {
    if (!stored.isValid()) {
        return {};
    }
    switch (kind) {
        case BoundValue::Kind::Text:
            return stored.toString();
        case BoundValue::Kind::Whole:
        case BoundValue::Kind::Real: {
            bool ok = false;
            const double number = stored.toString().trimmed().toDouble(&ok);
            return ok && std::isfinite(number) ? QVariant(number) : QVariant();
        }
        case BoundValue::Kind::Flag: {
            if (stored.typeId() == QMetaType::Bool) {
                return stored;
            }
            const QString text = stored.toString().trimmed().toLower();
            if (text == QLatin1String("true") || text == QLatin1String("1")) {
                return true;
            }
            if (text == QLatin1String("false") || text == QLatin1String("0")) {
                return false;
            }
            return {};
        }
    }
    return {};
}

QList<QRect> screen_areas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->geometry());
    }
    return areas;
}

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("settings_store"));
}

SettingsStore::~SettingsStore() {
    settings_->sync();
}

std::unique_ptr<SettingsStore> SettingsStore::open_default() {
    return std::make_unique<SettingsStore>(std::make_unique<QSettings>());
}

void SettingsStore::clear() {
    settings_->clear();
}

void SettingsStore::bind(const QList<PersistedValue>& values) {
    for (const PersistedValue& entry : values) {
        BoundValue& value = *entry.value;
        const QVariant stored = stored_as(settings_->value(entry.key), value.kind());
        if (stored.isValid() && entry.fits(stored)) {
            value.set(stored);
        }
        connect(&value, &BoundValue::changed, this,
                [this, key = entry.key, &value] { settings_->setValue(key, value.raw()); });
    }
}

namespace {
const QString CAPABILITIES_GROUP = QStringLiteral("ffmpeg_capabilities");
}  // namespace

std::optional<FfmpegCapabilities> SettingsStore::capabilities() const {
    settings_->beginGroup(CAPABILITIES_GROUP);
    QVariantMap stored;
    for (const QString& key : settings_->childKeys()) {
        stored.insert(key, settings_->value(key));
    }
    settings_->endGroup();
    return capabilities_from_map(stored);
}

void SettingsStore::set_capabilities(const FfmpegCapabilities& capabilities) {
    settings_->remove(CAPABILITIES_GROUP);
    settings_->beginGroup(CAPABILITIES_GROUP);
    const QVariantMap map = capabilities_to_map(capabilities);
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        settings_->setValue(entry.key(), entry.value());
    }
    settings_->endGroup();
}

QVariant SettingsStore::value(const QString& key) const {
    return settings_->value(key);
}

void SettingsStore::set_value(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
}

void SettingsStore::sync() {
    settings_->sync();
}

QString SettingsStore::file_name() const {
    return settings_->fileName();
}

}  // namespace brimsnap
