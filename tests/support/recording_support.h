#pragma once

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QTest>
#include <QWidget>

#include "recording/ffmpeg_recorder.h"
#include "support/app_fixture.h"
#include "support/fake_ffmpeg.h"

namespace brimsnap::testing {

// The status once a clip is saved: "Saved NAME.mp4 (12 s, 3.4 MB)".
inline bool is_saved_status(const QString& status) {
    static const QRegularExpression SAVED(QStringLiteral(
        "^Saved [^/\\\\]+\\.mp4 \\((\\d+ s|\\d+:\\d\\d(:\\d\\d)?), [0-9.]+ (bytes|kB|MB|GB)\\)$"));
    return SAVED.match(status).hasMatch();
}

// The state letter of /proc/PID/stat ('T' stopped, 'Z' zombie), '?' when there is no process.
inline char process_state(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return '?';
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() ? '?' : text.at(close + 2);
}

// Gone, or a zombie nobody has reaped yet: either way it runs no more.
inline bool has_ended(qint64 pid) {
    const char state = process_state(pid);
    return state == '?' || state == 'Z' || state == 'X';
}

// The recorder's ffmpeg while one runs.
inline QProcess* recorder_process(const FfmpegRecorder& recorder) {
    for (QProcess* process : recorder.findChildren<QProcess*>()) {
        if (process->state() != QProcess::NotRunning) {
            return process;
        }
    }
    return nullptr;
}

// The recorder holds a part ready, suspended, as it does during a countdown.
inline bool holds_suspended_part(const FfmpegRecorder& recorder) {
    const QProcess* part = recorder_process(recorder);
    return part != nullptr && process_state(part->processId()) == 'T';
}

inline QPushButton* find_button(const QWidget& root, const QString& text) {
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Clicks the panel's button with this text, whichever view it is in.
inline void click(const AppFixture& f, const QString& text) {
    QPushButton* button = find_button(f.parts.panel, text);
    QVERIFY2(button != nullptr, qPrintable("no button " + text));
    button->click();
}

inline QString panel_label(const AppFixture& f, const char* name) {
    const auto* label = f.parts.panel.findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr ? label->text() : QString();
}

inline QString status_text(const AppFixture& f) {
    return panel_label(f, "status_text");
}

inline QString record_indicator(const AppFixture& f) {
    return panel_label(f, "record_indicator");
}

}  // namespace brimsnap::testing
