#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "base/bound_value.h"
#include "base/form_result.h"
#include "base/persisted_value.h"
#include "gif/gif_command.h"
#include "tooling/ffmpeg_tools.h"
#include "tooling/source_probe.h"

namespace brimsnap {

class SizeEstimator;

// What an export is made from: the GIF form's values, already read and checked.
struct GifRequest {
    QString source;  // exists
    QString folder;  // exists
    QString name;    // the GIF's file name starts with it
    RawGifSettings settings;
    double source_duration = 0.0;  // seconds, 0 = not known
};

// A slider's range, in the bound value's unit.
struct SliderRange {
    double low = 0.0;
    double high = 0.0;
    friend bool operator==(const SliderRange&, const SliderRange&) = default;
};

// Without a known duration (0) the sliders keep their fixed ranges: Start 0 to 30 s, Length
// 0.5 to 15 s. With one, Start covers the whole clip and Length what is left after Start, at
// most 15 s (never less than its 0.5 s floor).
SliderRange gif_start_range(double duration);
SliderRange gif_length_range(double duration, double start);

// The GIF settings the GIF Studio edits, and what is known of the chosen source.
class GifForm : public QObject {
    Q_OBJECT

  public:
    explicit GifForm(QObject* parent = nullptr);

    BoundValue& gif_dir() { return gif_dir_; }
    BoundValue& selected_video() { return selected_video_; }
    BoundValue& gif_name() { return gif_name_; }
    BoundValue& trim_start() { return trim_start_; }
    BoundValue& trim_duration() { return trim_duration_; }
    BoundValue& frame_ms() { return frame_ms_; }
    BoundValue& gif_width() { return gif_width_; }
    BoundValue& gif_colors() { return gif_colors_; }
    BoundValue& gif_saturation() { return gif_saturation_; }
    BoundValue& fade_in() { return fade_in_; }
    BoundValue& fade_out() { return fade_out_; }
    BoundValue& loop_forever() { return loop_forever_; }
    BoundValue& screen_content() { return screen_content_; }
    // "General", "Screen" or "Camera or gradients" (for GIF): Screen is the "Screen content"
    // box checked, so the two always agree; setting either sets the other.
    BoundValue& gif_content() { return gif_content_; }
    BoundValue& export_format() { return export_format_; }
    BoundValue& quality() { return quality_; }
    BoundValue& lossy() { return lossy_; }
    // "Off" or a size ("8 MB", or as typed): the export chooses its settings to stay under it.
    BoundValue& fit_under() { return fit_under_; }
    // The chosen Format; GIF when the value names none.
    ExportFormat format() const { return export_format_from_name(export_format_.text()); }

    // The values the program remembers between runs, with their keys.
    QList<PersistedValue> persisted();

    // Seconds; 0 when the source's duration is not known.
    double video_duration() const { return video_duration_; }
    // The source's picture size; 0 when not known.
    int video_width() const { return video_width_; }
    int video_height() const { return video_height_; }

    // A chosen source: its name becomes the GIF's name. When it was probed (duration 0 when the
    // probe found none), Start goes back to 0 and, with a known duration, Length to the whole clip
    // as far as the slider reaches (15 s). nullopt: not probed, nothing known of it.
    void use_source(const QString& path, std::optional<double> duration);
    // The same with everything the probe found: nullopt when there is no ffprobe; a probe that
    // failed (probed false) counts as a probe that found no duration.
    void use_probed_source(const QString& path, const std::optional<MediaProbe>& probe);
    // A source the user chose: probed with ffprobe on the event loop and taken (as above) once the
    // probe is in; "" ffprobe: taken at once, nothing known of it. A later choice, or a source
    // taken meanwhile, ends this probe and its result is never applied.
    void choose_source(const QString& ffprobe, const QString& path);
    // A chosen source is being probed; its path is in selected_video already.
    bool probing() const { return probe_ != nullptr; }

    // The ranges for the sliders now.
    SliderRange start_range() const { return gif_start_range(video_duration_); }
    SliderRange length_range() const;
    // "80 frames, 480x270" for the current settings and source; "" while it can't be known.
    QString estimate_text() const;
    // The Start slider's value text: clamped to the source's duration when that is known.
    QString format_start_label(double value) const;

    // The export's byte size before it runs, from sample exports with this ffmpeg ("" = none),
    // asked anew whenever a setting or the source changes.
    void set_ffmpeg(const QString& path);
    SizeEstimator& size_estimator() { return *size_estimator_; }
    // What read() would give, without creating the folder or saying why not: nullopt when no
    // export could start.
    std::optional<GifRequest> sample_request() const;

    // Checks the source, reads the numbers and creates the GIF folder, in that order; nothing is
    // created when a number can't be read. Refused while the source is being probed.
    // A source known to have no video stream, or a Start at or past its known end, is refused
    // here, before any ffmpeg runs.
    FormResult<GifRequest> read() const;

  signals:
    // A new source was taken (its sizes and duration may have changed).
    void source_changed();
    void probing_changed(bool probing);

  private:
    // The settings' values; throws ValueError when one can't be read.
    RawGifSettings raw_settings() const;
    // Refused before any ffmpeg runs: "" when the source and Start can be exported.
    QString refusal(const RawGifSettings& raw) const;
    void update_size_estimate();
    // Keeps "Screen content" and Content in step, after either changed.
    void follow_screen_content();
    void follow_content();
    void take_source(const QString& path, const std::optional<MediaProbe>& probe);
    // Ends the probe; end_probe also says that none runs any more.
    void drop_probe();
    void end_probe();

    BoundValue gif_dir_;
    BoundValue selected_video_;
    BoundValue gif_name_;
    BoundValue trim_start_;
    BoundValue trim_duration_;
    BoundValue frame_ms_;
    BoundValue gif_width_;
    BoundValue gif_colors_;
    BoundValue gif_saturation_;
    BoundValue fade_in_;
    BoundValue fade_out_;
    BoundValue loop_forever_;
    BoundValue screen_content_;
    BoundValue gif_content_;
    BoundValue export_format_;
    BoundValue quality_;
    BoundValue lossy_;
    BoundValue fit_under_;
    double video_duration_ = 0.0;
    int video_width_ = 0;
    int video_height_ = 0;
    bool no_video_ = false;         // probed, and no video stream found
    SourceProbe* probe_ = nullptr;  // the chosen source's probe while it runs
    SizeEstimator* size_estimator_ = nullptr;
};

}  // namespace brimsnap
