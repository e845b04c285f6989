#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "base/bound_value.h"
#include "base/persisted_value.h"
#include "tooling/ffmpeg_capabilities.h"

class QSettings;

namespace brimsnap {

// The program's remembered settings, over one QSettings. Bound values are loaded once and then
// written on every change; the rest (the region, the view) are written when the program closes.
// QSettings writes the file from the event loop and, at the latest, when the store goes.
class SettingsStore : public QObject {
    Q_OBJECT

  public:
    explicit SettingsStore(std::unique_ptr<QSettings> settings, QObject* parent = nullptr);
    ~SettingsStore() override;

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The settings in the platform's usual place, named by the application's organisation and
    // name.
    static std::unique_ptr<SettingsStore> open_default();

    // Forgets everything stored: the program starts from its defaults.
    void clear();
    // Gives each value its stored value when there is one that fits, then stores each change.
    void bind(const QList<PersistedValue>& values);

    // What the last ffmpeg was found to do; none when nothing was learnt yet.
    std::optional<FfmpegCapabilities> capabilities() const;
    void set_capabilities(const FfmpegCapabilities& capabilities);

    QVariant value(const QString& key) const;
    void set_value(const QString& key, const QVariant& value);
    void sync();
    QString file_name() const;

  private:
    std::unique_ptr<QSettings> settings_;
};

// The stored value in the kind the bound value holds, or an invalid QVariant when it can't be
// read as one. Settings files keep no types, so "30" and "true" come back as text.
QVariant stored_as(const QVariant& stored, BoundValue::Kind kind);

// The screens' areas, where a remembered region is fitted back (fit_region).
QList<QRect> screen_areas();

}  // namespace brimsnap
