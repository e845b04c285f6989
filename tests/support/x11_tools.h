#pragma once

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtDebug>
#include <cstdlib>
#include <vector>

#include "platform/compositing.h"

namespace brimsnap::testing {

// How long an X tool or the display may take on a busy machine.
constexpr int X_TOOL_TIMEOUT_MS = 15000;

// Runs an X tool (xdotool, xprop) and gives what it printed, trimmed; "failed" when it failed.
inline QString run_tool(const QString& program, const QStringList& args) {
    QProcess run;
    run.start(QStandardPaths::findExecutable(program), args);
    if (!run.waitForFinished(X_TOOL_TIMEOUT_MS) || run.exitStatus() != QProcess::NormalExit ||
        run.exitCode() != 0) {
        qWarning() << program << args << "failed:" << run.readAllStandardError();
        return QStringLiteral("failed");
    }
    return QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed();
}

inline bool xdotool(const QStringList& args) {
    return run_tool(QStringLiteral("xdotool"), args) != QStringLiteral("failed");
}

// over drawn at alpha on under, as a compositor blends a translucent window.
inline QColor blend(const QColor& over, const QColor& under, double alpha) {
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
                            float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
                            float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

inline bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A compositing manager on the test's display while it lives, or none when not wanted.
class Compositor {
  public:
    // Starts xcompmgr when wanted and waits until it has taken the screen; running() tells
    // whether it did. program is for tests that empty PATH.
    explicit Compositor(bool wanted, const QString& program = QStandardPaths::findExecutable(
                                         QStringLiteral("xcompmgr"))) {
        if (!wanted) {
            return;
        }
        if (program.isEmpty()) {
            qWarning("xcompmgr must be installed (scripts/install-deps.sh)");
            return;
        }
        process_.setProcessChannelMode(QProcess::ForwardedChannels);
        process_.start(
            program, {QStringLiteral("-n"), QStringLiteral("-d"), qEnvironmentVariable("DISPLAY")});
        if (process_.waitForStarted() &&
            !QTest::qWaitFor([] { return compositing_active(); }, X_TOOL_TIMEOUT_MS)) {
            qWarning("xcompmgr did not take the screen");
        }
    }
    ~Compositor() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished();
            }
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }

  private:
    QProcess process_;
};

// A clip's frames at fps per second, as RGB images of its size.
inline std::vector<QImage> decode_frames(const QString& clip, QSize size, int fps) {
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                 {"-v", "error", "-i", clip, "-vf", QStringLiteral("fps=%1").arg(fps), "-f",
                  "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<QImage> frames;
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg decode failed:" << ffmpeg.readAllStandardError();
        return frames;
    }
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const qsizetype frame_bytes = qsizetype(size.width()) * size.height() * 3;
    for (qsizetype at = 0; at + frame_bytes <= raw.size(); at += frame_bytes) {
        frames.push_back(QImage(reinterpret_cast<const uchar*>(raw.constData() + at), size.width(),
                                size.height(), qsizetype(size.width()) * 3, QImage::Format_RGB888)
                             .copy());
    }
    return frames;
}

}  // namespace brimsnap::testing
