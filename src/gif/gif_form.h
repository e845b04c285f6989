#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "gif/gif_command.h"
#include "shell/bound_value.h"
#include "shell/form_result.h"
#include "shell/persisted_value.h"

namespace brimsnap {

// What an export is made from: the GIF form's values, already read and checked.
struct GifRequest {
    QString source;  // exists
    QString folder;  // exists
    QString name;    // the GIF's file name starts with it
    RawGifSettings settings;
};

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

    // The values the program remembers between runs, with their keys.
    QList<PersistedValue> persisted();

    // Seconds; 0 when the source's duration is not known.
    double video_duration() const { return video_duration_; }

    // A chosen source: its name becomes the GIF's name. When it was probed (duration 0 when the
    // probe found none), Start goes back to 0 and, with a known duration, Length to what the clip
    // offers (at most 4 s).
    void use_source(const QString& path, std::optional<double> duration);
    // The Start slider's value text: clamped to the source's duration when that is known.
    QString format_start_label(double value) const;

    // Checks the source, reads the numbers and creates the GIF folder, in that order; nothing is
    // created when a number can't be read.
    FormResult<GifRequest> read() const;

  private:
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
    double video_duration_ = 0.0;
};

}  // namespace brimsnap
