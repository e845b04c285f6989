#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "tooling/ffmpeg_tools.h"

class QProcess;
class QTimer;

namespace brimsnap {

enum class VideoEncoder { X264, Nvenc, Qsv, Amf, MediaFoundation, Vaapi };

// ffmpeg's name of the encoder, as -encoders lists it and -c:v takes it.
QString encoder_name(VideoEncoder encoder);
std::optional<VideoEncoder> encoder_from_name(const QString& name);

// The render node the VAAPI encoder opens; the first GPU on a usual Linux machine.
inline constexpr const char* VAAPI_DEVICE = "/dev/dri/renderD128";

// How an encoder is asked for on the command line, whatever the input.
struct EncoderArguments {
    QStringList global;    // before the inputs: the device it encodes on
    QString upload;        // the filter that moves software frames onto that device, or ""
    QString pixel_format;  // the software frames it takes, or "" when upload makes them
    QStringList codec;     // -c:v and its settings
};
EncoderArguments encoder_arguments(VideoEncoder encoder);
// The output's encoder options: "-c:v NAME", then the frames it takes (unless they come on the
// GPU already), then its settings.
QStringList encoder_options(const EncoderArguments& encoder, bool gpu_frames = false);

// One ffmpeg program: a new build at the same path is another program.
struct FfmpegIdentity {
    QString path;
    qint64 modified_ms = 0;
    bool operator==(const FfmpegIdentity&) const = default;
};
FfmpegIdentity ffmpeg_identity(const QString& path);

// What one ffmpeg can do, learnt once and remembered.
struct FfmpegCapabilities {
    FfmpegIdentity ffmpeg;
    QString version;  // as -version names it ("5.1.9-0+deb12u1"); "" when unknown
    bool ddagrab = false;
    QStringList h264_encoders;  // as -encoders lists them
    // The first hardware encoder whose trial encode worked; none means x264.
    std::optional<VideoEncoder> hardware_encoder;
    bool operator==(const FfmpegCapabilities&) const = default;
};

// As the settings keep it, and back; none when the stored value is not one.
QVariantMap capabilities_to_map(const FfmpegCapabilities& capabilities);
std::optional<FfmpegCapabilities> capabilities_from_map(const QVariant& stored);

// Pure parsers of ffmpeg's own listings.
QString parse_ffmpeg_version(const QString& version_output);
bool lists_filter(const QString& filters_output, const QString& filter);
QStringList parse_h264_encoders(const QString& encoders_output);

// This platform's hardware encoders, in the order they are tried.
QList<VideoEncoder> hardware_encoder_order();
// Those of the order that the ffmpeg lists.
QList<VideoEncoder> trial_candidates(const QList<VideoEncoder>& order, const QStringList& listed);
// A few frames from lavfi through the encoder as a recording sets it, written nowhere.
QStringList trial_command(const QString& ffmpeg, VideoEncoder encoder);

// Learns what an ffmpeg can do without blocking: its listings, then a trial encode of each
// hardware candidate until one works, each run ended when it outlasts its limit. finished()
// comes once, always from the event loop.
class CapabilityLearning : public QObject {
    Q_OBJECT

  public:
    explicit CapabilityLearning(QObject* parent = nullptr,
                                QList<VideoEncoder> order = hardware_encoder_order());
    ~CapabilityLearning() override;
    CapabilityLearning(const CapabilityLearning&) = delete;
    CapabilityLearning& operator=(const CapabilityLearning&) = delete;

    // What was learnt before is taken as it is while the ffmpeg is the same program.
    void start(const QString& ffmpeg_path, const std::optional<FfmpegCapabilities>& known,
               int timeout_ms = LISTING_TIMEOUT_MS);
    // How many ffmpeg runs this learning started.
    int runs() const { return runs_; }

  signals:
    void finished(const brimsnap::FfmpegCapabilities& capabilities);

  private:
    enum class Step { Version, Filters, Encoders, Trial };
    void run(const QStringList& command);
    void on_run_ended(bool ok, const QString& output);
    void next_trial();
    void finish();

    QList<VideoEncoder> order_;
    QList<VideoEncoder> trials_;
    FfmpegCapabilities learnt_;
    Step step_ = Step::Version;
    QProcess* process_ = nullptr;
    QTimer* timer_ = nullptr;
    int timeout_ms_ = LISTING_TIMEOUT_MS;
    int runs_ = 0;
    bool started_ = false;
};

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::FfmpegCapabilities)
