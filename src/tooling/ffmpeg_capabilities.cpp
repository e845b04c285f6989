#include "tooling/ffmpeg_capabilities.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <utility>

#include "platform/child_process.h"

namespace brimsnap {

namespace {

// x264's own keyframe distance, so every encoder cuts fragments as often.
constexpr int KEYFRAME_INTERVAL = 250;
constexpr int TRIAL_FRAMES = 5;
constexpr int START_DELAY_MS = 1000;
// After the kill: how long to wait for the process to be reaped before going on anyway.
constexpr int KILL_GRACE_MS = 2000;

struct EncoderName {
    VideoEncoder encoder;
    const char* name;
};
constexpr EncoderName ENCODER_NAMES[] = {
    {VideoEncoder::X264, "libx264"},
    {VideoEncoder::Nvenc, "h264_nvenc"},
    {VideoEncoder::Qsv, "h264_qsv"},
    {VideoEncoder::Amf, "h264_amf"},
    {VideoEncoder::MediaFoundation, "h264_mf"},
    {VideoEncoder::Vaapi, "h264_vaapi"},
};

QStringList words(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

}  // namespace

QString encoder_name(VideoEncoder encoder) {
    for (const EncoderName& entry : ENCODER_NAMES) {
        if (entry.encoder == encoder) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

std::optional<VideoEncoder> encoder_from_name(const QString& name) {
    for (const EncoderName& entry : ENCODER_NAMES) {
        if (name == QLatin1String(entry.name)) {
            return entry.encoder;
        }
    }
    return std::nullopt;
}

EncoderArguments encoder_arguments(VideoEncoder encoder) {
    EncoderArguments args;
    args.pixel_format = QStringLiteral("nv12");
    const QStringList keyframes{QStringLiteral("-g"), QString::number(KEYFRAME_INTERVAL)};
    switch (encoder) {
        case VideoEncoder::X264:
            args.pixel_format = QStringLiteral("yuv420p");
            args.codec = words("-c:v libx264 -preset veryfast -crf 20");
            return args;
        case VideoEncoder::Nvenc:
            args.pixel_format = QStringLiteral("yuv420p");
            args.codec = words("-c:v h264_nvenc -preset p4 -rc vbr -cq 23 -b:v 0") + keyframes;
            return args;
        case VideoEncoder::Qsv:
            args.codec = words("-c:v h264_qsv -preset veryfast -global_quality 23") + keyframes;
            return args;
        case VideoEncoder::Amf:
            args.codec =
                words("-c:v h264_amf -quality speed -rc cqp -qp_i 22 -qp_p 22") + keyframes;
            return args;
        case VideoEncoder::MediaFoundation:
            args.codec =
                words("-c:v h264_mf -hw_encoding 1 -rate_control quality -quality 70") + keyframes;
            return args;
        case VideoEncoder::Vaapi:
            args.global = {QStringLiteral("-vaapi_device"), QString::fromLatin1(VAAPI_DEVICE)};
            args.upload = QStringLiteral("format=nv12,hwupload");
            args.pixel_format.clear();
            args.codec = words("-c:v h264_vaapi -qp 22") + keyframes;
            return args;
    }
    return args;
}

QStringList encoder_options(const EncoderArguments& encoder, bool gpu_frames) {
    QStringList options = encoder.codec.mid(0, 2);
    if (!gpu_frames && !encoder.pixel_format.isEmpty()) {
        options << QStringLiteral("-pix_fmt") << encoder.pixel_format;
    }
    return options << encoder.codec.mid(2);
}

FfmpegIdentity ffmpeg_identity(const QString& path) {
    const QFileInfo info(path);
    return {info.absoluteFilePath(), info.lastModified().toMSecsSinceEpoch()};
}

QVariantMap capabilities_to_map(const FfmpegCapabilities& capabilities) {
    return {
        {QStringLiteral("path"), capabilities.ffmpeg.path},
        {QStringLiteral("modified_ms"), capabilities.ffmpeg.modified_ms},
        {QStringLiteral("version"), capabilities.version},
        {QStringLiteral("ddagrab"), capabilities.ddagrab},
        {QStringLiteral("h264_encoders"), capabilities.h264_encoders},
        {QStringLiteral("hardware_encoder"),
         capabilities.hardware_encoder ? encoder_name(*capabilities.hardware_encoder) : QString()},
    };
}

std::optional<FfmpegCapabilities> capabilities_from_map(const QVariant& stored) {
    const QVariantMap map = stored.toMap();
    const QString path = map.value(QStringLiteral("path")).toString();
    bool ok = false;
    const qint64 modified = map.value(QStringLiteral("modified_ms")).toLongLong(&ok);
    if (path.isEmpty() || !ok) {
        return std::nullopt;
    }
    FfmpegCapabilities capabilities;
    capabilities.ffmpeg = {path, modified};
    capabilities.version = map.value(QStringLiteral("version")).toString();
    // Settings files keep no types: a flag comes back as "true" or "false".
    capabilities.ddagrab = map.value(QStringLiteral("ddagrab")).toString() == QLatin1String("true");
    capabilities.h264_encoders = map.value(QStringLiteral("h264_encoders")).toStringList();
    capabilities.hardware_encoder =
        encoder_from_name(map.value(QStringLiteral("hardware_encoder")).toString());
    if (capabilities.hardware_encoder == VideoEncoder::X264) {
        capabilities.hardware_encoder.reset();
    }
    return capabilities;
}

QString parse_ffmpeg_version(const QString& version_output) {
    static const QRegularExpression line(QStringLiteral(R"(^ffmpeg version (\S+))"),
                                         QRegularExpression::MultilineOption);
    return line.match(version_output).captured(1);
}

bool lists_filter(const QString& filters_output, const QString& filter) {
    // " ... ddagrab           |->V       Grab Windows Desktop images ...": flags, name, pads.
    static const QRegularExpression entry(QStringLiteral(R"(^ [T.][S.][C.] (\S+) +\S*->\S*)"),
                                          QRegularExpression::MultilineOption);
    auto matches = entry.globalMatch(filters_output);
    while (matches.hasNext()) {
        if (matches.next().captured(1) == filter) {
            return true;
        }
    }
    return false;
}

QStringList parse_h264_encoders(const QString& encoders_output) {
    // " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)"
    static const QRegularExpression entry(
        QStringLiteral(R"(^ V[F.][S.][X.][B.][D.] (\S+) +.*\(codec h264\)\s*$)"),
        QRegularExpression::MultilineOption);
    QStringList encoders;
    auto matches = entry.globalMatch(encoders_output);
    while (matches.hasNext()) {
        encoders << matches.next().captured(1);
    }
    return encoders;
}

QList<VideoEncoder> trial_candidates(const QList<VideoEncoder>& order, const QStringList& listed) {
    QList<VideoEncoder> candidates;
    for (VideoEncoder encoder : order) {
        if (listed.contains(encoder_name(encoder))) {
            candidates << encoder;
        }
    }
    return candidates;
}

QStringList trial_command(const QString& ffmpeg, VideoEncoder encoder) {
    const EncoderArguments args = encoder_arguments(encoder);
    QStringList command{ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")};
    command << args.global << QStringLiteral("-f") << QStringLiteral("lavfi")
            << QStringLiteral("-i") << QStringLiteral("testsrc2=size=320x240:rate=30")
            << QStringLiteral("-frames:v") << QString::number(TRIAL_FRAMES);
    if (!args.upload.isEmpty()) {
        command << QStringLiteral("-vf") << args.upload;
    }
    command << encoder_options(args) << QStringLiteral("-bf") << QStringLiteral("0")
            << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    return command;
}

CapabilityLearning::CapabilityLearning(QObject* parent, QList<VideoEncoder> order)
    : QObject(parent), order_(std::move(order)) {
    qRegisterMetaType<FfmpegCapabilities>();
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (process_ == nullptr) {
            return;
        }
        if (process_->state() != QProcess::NotRunning) {
            kill_child(*process_);
        }
        // finished() normally follows the kill; this goes on should it never come.
        QTimer::singleShot(KILL_GRACE_MS, process_, [this] { on_run_ended(false, {}); });
    });
}

CapabilityLearning::~CapabilityLearning() {
    if (process_ != nullptr && process_->state() != QProcess::NotRunning) {
        process_->disconnect(this);
        kill_child(*process_);
        process_->waitForFinished(1000);
    }
}

void CapabilityLearning::start(const QString& ffmpeg_path,
                               const std::optional<FfmpegCapabilities>& known, int timeout_ms) {
    if (started_) {
        return;  // one learning an object
    }
    started_ = true;
    timeout_ms_ = timeout_ms;
    learnt_ = {};
    learnt_.ffmpeg = ffmpeg_identity(ffmpeg_path);
    if (known && known->ffmpeg == learnt_.ffmpeg) {
        learnt_ = *known;
        QMetaObject::invokeMethod(this, &CapabilityLearning::finish, Qt::QueuedConnection);
        return;
    }
    step_ = Step::Version;
    // Once the program's window is up and its device listing on its way: neither waits for
    // these runs.
    QTimer::singleShot(START_DELAY_MS, this, [this, ffmpeg_path] {
        run({ffmpeg_path, QStringLiteral("-hide_banner"), QStringLiteral("-version")});
    });
}

void CapabilityLearning::run(const QStringList& command) {
    ++runs_;
    process_ = new QProcess(this);
    prepare_child_process(*process_);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    QProcess* process = process_;
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == process_) {
            on_run_ended(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
                         QString::fromLocal8Bit(process->readAll()));
        }
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == process_) {
            on_run_ended(false, {});
        }
    });
    timer_->start(timeout_ms_);
    process->start(command.first(), command.mid(1));
}

void CapabilityLearning::on_run_ended(bool ok, const QString& output) {
    timer_->stop();
    if (process_ != nullptr) {
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
    }
    const QString& ffmpeg = learnt_.ffmpeg.path;
    switch (step_) {
        case Step::Version:
            learnt_.version = parse_ffmpeg_version(output);
            step_ = Step::Filters;
            run({ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-filters")});
            return;
        case Step::Filters:
            learnt_.ddagrab = lists_filter(output, QStringLiteral("ddagrab"));
            step_ = Step::Encoders;
            run({ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
            return;
        case Step::Encoders:
            learnt_.h264_encoders = parse_h264_encoders(output);
            trials_ = trial_candidates(order_, learnt_.h264_encoders);
            step_ = Step::Trial;
            next_trial();
            return;
        case Step::Trial:
            if (ok) {
                learnt_.hardware_encoder = trials_.takeFirst();
                finish();
                return;
            }
            trials_.removeFirst();
            next_trial();
            return;
    }
}

void CapabilityLearning::next_trial() {
    if (trials_.isEmpty()) {
        finish();
        return;
    }
    run(trial_command(learnt_.ffmpeg.path, trials_.first()));
}

void CapabilityLearning::finish() {
    emit finished(learnt_);
}

}  // namespace brimsnap
