#include "tooling/ffmpeg_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "platform/child_process.h"
#include "tooling/process_stop.h"
#include "tooling/tool_platform.h"

namespace brimsnap {

namespace {

// "5 s", "0.3 s": a limit as the status shows it.
QString seconds_text(int ms) {
    return QStringLiteral("%1 s").arg(QString::number(ms / 1000.0));
}

}  // namespace

void ProbeRun::start(const QStringList& command) {
    if (command.isEmpty()) {
        throw ProbeError(QCoreApplication::translate("brimsnap", "No program to run"));
    }
    process_ = std::make_unique<QProcess>();
    prepare_child_process(*process_);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->start(command.first(), command.mid(1));
    if (!process_->waitForStarted(-1)) {
        const QString reason = start_failure_reason(*process_);
        process_.reset();
        throw ProbeError(QCoreApplication::translate("brimsnap", "Could not start \"%1\": %2")
                             .arg(command.first(), reason),
                         reason);
    }
}

QString ProbeRun::wait(int timeout_ms) {
    if (!process_) {
        return {};
    }
    if (!process_->waitForFinished(timeout_ms)) {
        const QString program = process_->program();
        kill_now(*process_);
        process_.reset();
        throw ProbeTimeout(QStringLiteral("\"%1\" did not answer within %2")
                               .arg(program, seconds_text(timeout_ms)));
    }
    crashed_ = process_->exitStatus() == QProcess::CrashExit;
    // fromLocal8Bit replaces bytes the locale can't decode with U+FFFD.
    QString text = QString::fromLocal8Bit(process_->readAllStandardOutput());
    text += QString::fromLocal8Bit(process_->readAllStandardError());
    process_.reset();
    return text;
}

QString run_probe(const QStringList& command, int timeout_ms) {
    ProbeRun run;
    run.start(command);
    return run.wait(timeout_ms);
}

QString first_output_line(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    return trimmed.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0).trimmed();
}

QString resolve_ffmpeg() {
    QStringList candidates;
    const QString from_env = qEnvironmentVariable("BRIMSNAP_FFMPEG");
    if (!from_env.isEmpty()) {
        candidates << from_env;
    }
    candidates << tool_platform::ffmpeg_candidates();
    for (const QString& candidate : candidates) {
        if (tool_platform::candidate_exists(candidate)) {
            return tool_platform::runnable_candidate(candidate);
        }
        QString found = tool_platform::search_program_path(candidate);
        if (!found.isEmpty() && tool_platform::candidate_exists(found)) {
            return found;
        }
    }
    return {};
}

QString ffprobe_path(const QString& ffmpeg_path) {
    if (ffmpeg_path.isEmpty()) {
        return {};
    }
    const QString dir = QFileInfo(ffmpeg_path).path();
    const QString candidate = dir + QLatin1Char('/') + tool_platform::ffprobe_program_name();
    return QFileInfo::exists(candidate) ? candidate : QString();
}

QStringList audio_listing_command(const QString& ffmpeg_path) {
    return QStringList{ffmpeg_path} + tool_platform::audio_listing_arguments();
}

QStringList list_audio_devices(const QString& ffmpeg_path) {
    return list_audio_inputs(ffmpeg_path).devices;
}

AudioListing list_audio_inputs(const QString& ffmpeg_path, int timeout_ms) {
    if (ffmpeg_path.isEmpty()) {
        return {};
    }
    ListingRun run;
    run.timeout_ms = timeout_ms;
    ProbeRun probe;
    try {
        probe.start(audio_listing_command(ffmpeg_path));
        run.output = probe.wait(timeout_ms);
        run.end = probe.crashed() ? ListingRun::End::Crashed : ListingRun::End::Finished;
    } catch (const ProbeTimeout&) {
        run.end = ListingRun::End::TimedOut;
    } catch (const ProbeError& error) {
        run.end = ListingRun::End::NotStarted;
        run.start_error = error.reason();
    }
    return audio_listing_from(run);
}

AudioListing audio_listing_from(const ListingRun& run) {
    switch (run.end) {
        case ListingRun::End::Finished:
            // The exit code says nothing here: ffmpeg reports a missing audio server in its
            // output and may exit 0 or not.
            return {.listed = true, .devices = parse_audio_listing(run.output), .error = {}};
        case ListingRun::End::Crashed:
            return {
                .listed = false,
                .devices = {},
                .error = QCoreApplication::translate("brimsnap", "FFmpeg stopped unexpectedly.")};
        case ListingRun::End::TimedOut:
            return {
                .listed = false,
                .devices = {},
                .error = QCoreApplication::translate("brimsnap", "FFmpeg did not answer within %1.")
                             .arg(seconds_text(run.timeout_ms))};
        case ListingRun::End::NotStarted:
            return {.listed = false,
                    .devices = {},
                    .error = run.start_error.isEmpty()
                                 ? QCoreApplication::translate("brimsnap",
                                                               "FFmpeg could not be started.")
                                 : QCoreApplication::translate("brimsnap",
                                                               "FFmpeg could not be started (%1).")
                                       .arg(run.start_error)};
    }
    return {};
}

QString start_failure_reason(const QProcess& process) {
    // Qt puts the failed call in front of the system's words ("execvp: Permission denied").
    static const QRegularExpression call(QStringLiteral("^(execve?p?|fork|posix_spawn): "));
    return process.errorString().remove(call);
}

QString audio_listing_failed_status(const QString& error) {
    return QCoreApplication::translate("brimsnap", "The audio inputs could not be listed: ") +
           error;
}

QStringList parse_audio_listing(const QString& output) {
    return tool_platform::parse_audio_listing(output);
}

QStringList parse_dshow_audio_devices(const QString& output) {
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    // Newer ffmpeg builds print one "NAME" (audio) line a device instead of the headings.
    static const QRegularExpression tagged(QStringLiteral("\"([^\"]+)\"\\s*\\(audio\\)\\s*$"));
    QStringList names;
    const auto add = [&names](const QString& name) {
        if (!names.contains(name)) {
            names << name;
        }
    };
    bool in_audio = false;
    for (const QString& raw_line : output.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString line = raw_line.trimmed();
        if (line.contains(QLatin1String("DirectShow audio devices"))) {
            in_audio = true;
            continue;
        }
        if (in_audio && line.contains(QLatin1String("DirectShow video devices"))) {
            in_audio = false;
            continue;
        }
        // Each device is followed by its moniker ("Alternative name"), which is no second device.
        if (line.contains(QLatin1String("Alternative name"))) {
            continue;
        }
        const QRegularExpressionMatch match = (in_audio ? quoted : tagged).match(line);
        if (match.hasMatch()) {
            add(match.captured(1));
        }
    }
    return names;
}

QStringList parse_pulse_sources(const QString& output) {
    // "Auto-detected sources for pulse:" then one "[*] NAME [DESCRIPTION] (...)" line a source;
    // the "*" marks the default source.
    static const QRegularExpression source_line(QStringLiteral("^\\*?\\s*(\\S+)\\s+\\["));
    QStringList names;
    bool in_list = false;
    for (const QString& raw_line : output.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString line = raw_line.trimmed();
        if (line.startsWith(QLatin1String("Auto-detected sources for"))) {
            in_list = true;
            continue;
        }
        if (!in_list) {
            continue;
        }
        const QRegularExpressionMatch match = source_line.match(line);
        if (match.hasMatch() && !names.contains(match.captured(1))) {
            names << match.captured(1);
        }
    }
    return names;
}

double parse_duration_json(const QByteArray& output) {
    const QByteArray text = output.trimmed().isEmpty() ? QByteArray("{}") : output;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return 0.0;
    }
    const QJsonValue format = doc.object().value(QLatin1String("format"));
    if (format.isUndefined()) {
        return 0.0;
    }
    if (!format.isObject()) {
        return 0.0;
    }
    const QJsonValue duration = format.toObject().value(QLatin1String("duration"));
    double seconds = 0.0;
    if (duration.isDouble()) {
        seconds = duration.toDouble();
    } else if (duration.isString()) {
        bool ok = false;
        seconds = duration.toString().trimmed().toDouble(&ok);
        if (!ok) {
            return 0.0;
        }
    } else {
        return 0.0;
    }
    return std::isfinite(seconds) ? seconds : 0.0;
}

MediaProbe parse_media_json(const QByteArray& output) {
    MediaProbe probe;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return probe;
    }
    probe.probed = true;
    probe.duration = parse_duration_json(output);
    const QJsonArray streams = doc.object().value(QLatin1String("streams")).toArray();
    for (const auto& value : streams) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QLatin1String("codec_type")).toString() != QLatin1String("video")) {
            continue;
        }
        // An audio file's cover art is a one-picture video stream.
        const QJsonObject disposition = stream.value(QLatin1String("disposition")).toObject();
        if (disposition.value(QLatin1String("attached_pic")).toInt() != 0) {
            continue;
        }
        probe.has_video = true;
        probe.width = std::max(0, stream.value(QLatin1String("width")).toInt());
        probe.height = std::max(0, stream.value(QLatin1String("height")).toInt());
        break;
    }
    return probe;
}

QStringList media_probe_arguments(const QString& video_path) {
    // Absolute, so a file named like "-i.mp4" is never read as an option.
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("format=duration:stream=codec_type,width,height:"
                           "stream_disposition=attached_pic"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            QFileInfo(video_path).absoluteFilePath()};
}

MediaProbe media_probe_from(const QProcess& process, const QByteArray& output) {
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    return parse_media_json(output);
}

MediaProbe probe_media(const QString& ffprobe, const QString& video_path) {
    if (ffprobe.isEmpty()) {
        return {};
    }
    QProcess process;
    prepare_child_process(process);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(ffprobe, media_probe_arguments(video_path));
    if (!process.waitForStarted(-1)) {
        return {};
    }
    if (!process.waitForFinished(PROBE_TIMEOUT_MS)) {
        kill_now(process);
        return {};
    }
    return media_probe_from(process, process.readAllStandardOutput());
}

double parse_duration(const QString& ffprobe, const QString& video_path) {
    return probe_media(ffprobe, video_path).duration;
}

}  // namespace brimsnap
