#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "base/error.h"

namespace brimsnap {

// An ffmpeg stuck on an audio server that does not answer would otherwise hold the window back
// for as long as it hangs; a healthy listing takes well under a second.
constexpr int LISTING_TIMEOUT_MS = 5000;
// Any other probe: far more than a probe of a local file needs, but not forever.
constexpr int PROBE_TIMEOUT_MS = 30000;

// A program that could not be started at all; what() names it and gives the system's reason.
class ProbeError : public Error {
  public:
    explicit ProbeError(const QString& message, const QString& reason = {})
        : Error(message), reason_(reason) {}
    // The system's reason alone ("Permission denied", ...), when there is one.
    QString reason() const { return reason_; }

  private:
    QString reason_;
};

// A probe that did not finish within its limit; it has been ended.
class ProbeTimeout : public ProbeError {
  public:
    using ProbeError::ProbeError;
};

// A probe started now and collected later, so the caller can do other work while it runs.
class ProbeRun {
  public:
    // Throws ProbeError when the program can't be started.
    void start(const QStringList& command);
    // Standard output followed directly by standard error, decoded in the locale's encoding.
    // Throws ProbeTimeout, after ending the program, when it runs longer than timeout_ms.
    QString wait(int timeout_ms = PROBE_TIMEOUT_MS);
    bool started() const { return process_ != nullptr; }
    // The program was ended by a signal (or crashed) rather than exiting; known after wait().
    bool crashed() const { return crashed_; }

  private:
    std::unique_ptr<QProcess> process_;
    bool crashed_ = false;
};

// How one run of the device listing ended, as the blocking and the asynchronous listing see it.
struct ListingRun {
    enum class End { Finished, Crashed, TimedOut, NotStarted };
    End end = End::Finished;
    QString output;       // standard output, then standard error
    QString start_error;  // the system's reason, for NotStarted
    int timeout_ms = LISTING_TIMEOUT_MS;
};

// The audio inputs, or why they could not be listed.
struct AudioListing {
    bool listed = false;  // the listing ran (it may still have found nothing)
    QStringList devices;
    QString error;  // why it could not run, when not listed
};

QString run_probe(const QStringList& command, int timeout_ms = PROBE_TIMEOUT_MS);
QString resolve_ffmpeg();
QString ffprobe_path(const QString& ffmpeg_path);
QStringList list_audio_devices(const QString& ffmpeg_path);
// Blocks for at most timeout_ms (plus the moment it takes to end a stuck ffmpeg).
AudioListing list_audio_inputs(const QString& ffmpeg_path, int timeout_ms = LISTING_TIMEOUT_MS);
double parse_duration(const QString& ffprobe, const QString& video_path);

// What one ffprobe call tells about a source.
struct MediaProbe {
    bool probed = false;     // ffprobe ran and gave JSON; the fields below mean nothing otherwise
    double duration = 0.0;   // seconds; 0 when the file gives none
    bool has_video = false;  // a video stream that is not just attached cover art
    int width = 0;           // the first video stream's, 0 when unknown
    int height = 0;
};
// Blocks for at most PROBE_TIMEOUT_MS: for command-line tools and tests. The program's windows
// use SourceProbe, which never blocks.
MediaProbe probe_media(const QString& ffprobe, const QString& video_path);
MediaProbe parse_media_json(const QByteArray& output);
// ffprobe's arguments for probe_media and SourceProbe.
QStringList media_probe_arguments(const QString& video_path);
// What a finished ffprobe run found, from its standard output; failed runs found nothing.
MediaProbe media_probe_from(const QProcess& process, const QByteArray& output);

// The listing's result from how its run ended; the devices come from this platform's parser.
AudioListing audio_listing_from(const ListingRun& run);
// Why a QProcess could not start, in words for the user ("Permission denied").
QString start_failure_reason(const QProcess& process);
// The status that reports a listing that failed, for its error.
QString audio_listing_failed_status(const QString& error);

// The device listing's arguments after the program, for this platform.
QStringList audio_listing_command(const QString& ffmpeg_path);

// Pure parsers of captured tool output.
QStringList parse_dshow_audio_devices(const QString& output);
QStringList parse_pulse_sources(const QString& output);
QStringList parse_audio_listing(const QString& output);  // this platform's listing
double parse_duration_json(const QByteArray& output);
QString first_output_line(const QString& output);

}  // namespace brimsnap

Q_DECLARE_METATYPE(brimsnap::MediaProbe)
Q_DECLARE_METATYPE(brimsnap::AudioListing)
