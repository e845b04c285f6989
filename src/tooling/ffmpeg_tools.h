#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "shell/error.h"

namespace brimsnap {

// A program that could not be started at all; what() names it and gives the system's reason.
class ProbeError : public Error {
  public:
    using Error::Error;
};

// A probe started now and collected later, so the caller can do other work while it runs.
class ProbeRun {
  public:
    // Throws ProbeError when the program can't be started.
    void start(const QStringList& command);
    // Standard output followed directly by standard error, decoded in the locale's encoding.
    QString wait();
    bool started() const { return process_ != nullptr; }

  private:
    std::unique_ptr<QProcess> process_;
};

QString run_probe(const QStringList& command);
QString resolve_ffmpeg();
QString ffprobe_path(const QString& ffmpeg_path);
QStringList list_audio_devices(const QString& ffmpeg_path);
double parse_duration(const QString& ffprobe, const QString& video_path);

// The device listing's arguments after the program, for this platform.
QStringList audio_listing_command(const QString& ffmpeg_path);

// Pure parsers of captured tool output.
QStringList parse_dshow_audio_devices(const QString& output);
QStringList parse_pulse_sources(const QString& output);
QStringList parse_audio_listing(const QString& output);  // this platform's listing
double parse_duration_json(const QByteArray& output);
QString first_output_line(const QString& output);

}  // namespace brimsnap
