#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtTest>

// An X server of the test's own: one the program alone runs on (and that can be taken away from
// it), or one of a given screen size.
class OwnXServer {
  public:
    // Xvfb picks a free display itself (-displayfd), passing over locks that dead servers left.
    explicit OwnXServer(const QString& screen = QStringLiteral("1920x1080")) {
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen + QStringLiteral("x24"),
                               "-nolisten", "tcp"});
    }
    ~OwnXServer() { stop(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    bool wait_ready() {
        if (!server_.waitForStarted()) {
            return false;
        }
        QByteArray number;
        const bool told = QTest::qWaitFor(
            [&] {
                number += server_.readAllStandardOutput();
                return number.endsWith('\n');
            },
            10000);
        if (!told) {
            return false;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }
    // Taken away as a crashing server goes, but its lock and socket are cleared after it, so
    // the displays of a long-lived machine don't run out.
    void stop() {
        if (server_.state() == QProcess::NotRunning) {
            return;
        }
        server_.kill();
        server_.waitForFinished();
        if (!display_.isEmpty()) {
            const QString number = display_.mid(1);
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + number);
            QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(number));
        }
    }
    const QString& display() const { return display_; }

  private:
    QProcess server_;
    QString display_;
};
