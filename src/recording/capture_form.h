#pragma once

#include <QObject>
#include <QStringList>

#include "base/bound_value.h"
#include "base/form_result.h"
#include "base/persisted_value.h"
#include "recording/recorder.h"
#include "tooling/ffmpeg_capabilities.h"

namespace brimsnap {

// The capture settings the capture view edits, and the audio inputs it offers.
class CaptureForm : public QObject {
    Q_OBJECT

  public:
    explicit CaptureForm(QObject* parent = nullptr);

    BoundValue& output_dir() { return output_dir_; }
    BoundValue& record_name() { return record_name_; }
    BoundValue& record_fps() { return record_fps_; }
    BoundValue& audio_enabled() { return audio_enabled_; }
    BoundValue& audio_device() { return audio_device_; }
    // One of countdown_choices().
    BoundValue& countdown() { return countdown_; }
    BoundValue& show_pointer() { return show_pointer_; }
    // One of encoder_choices().
    BoundValue& encoder() { return encoder_; }
    // Rings at the clicks and a caption of the key combinations, drawn into the clip; with
    // show_all_keys the caption shows plain typing too.
    BoundValue& show_clicks() { return show_clicks_; }
    BoundValue& show_keys() { return show_keys_; }
    BoundValue& show_all_keys() { return show_all_keys_; }

    // The Countdown list's texts, "Off" first.
    static QStringList countdown_choices();
    // The Encoder list's texts, "Automatic" first.
    static QStringList encoder_choices();
    // The chosen countdown in seconds; 0 for Off.
    int countdown_seconds() const;

    const QStringList& audio_devices() const { return audio_devices_; }
    // True from set_listing_pending() until the next set_audio_devices(): the first listing
    // is on its way and the device row says so.
    bool listing_pending() const { return listing_pending_; }
    void set_listing_pending();
    // Keeps the chosen device when it is still listed, else takes the first.
    void set_audio_devices(const QStringList& devices);
    // What the ffmpeg can do, once learnt: Automatic records with what it found.
    void set_capabilities(const brimsnap::FfmpegCapabilities& capabilities);
    // What was learnt; its path is "" until then.
    const FfmpegCapabilities& capabilities() const { return capabilities_; }

    // The values the program remembers between runs, with their keys.
    QList<PersistedValue> persisted();

    // Creates the clip folder and reads the numbers; the error names the field or folder.
    FormResult<RecordRequest> read(const QString& ffmpeg, const CaptureRegion& region) const;

  signals:
    void audio_devices_changed(const QStringList& devices);

  private:
    BoundValue output_dir_;
    BoundValue record_name_;
    BoundValue record_fps_;
    BoundValue audio_enabled_;
    BoundValue audio_device_;
    BoundValue countdown_;
    BoundValue show_pointer_;
    BoundValue encoder_;
    BoundValue show_clicks_;
    BoundValue show_keys_;
    BoundValue show_all_keys_;
    FfmpegCapabilities capabilities_;
    QStringList audio_devices_;
    bool listing_pending_ = false;
};

}  // namespace brimsnap
