#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "recording/clip_check.h"
#include "recording/clip_parts.h"
#include "recording/clip_recovery.h"
#include "recording/recovery_checks.h"

using brimsnap::ClipRecovery;

namespace {

// Everything under a folder, links as links: names, kinds, link targets and contents.
QByteArray fingerprint(const QString& folder) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList lines;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString line = QDir(folder).relativeFilePath(path);
        if (info.isSymLink()) {
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                line += QStringLiteral(" ") +
                        QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                .toHex());
            }
        }
        lines << line;
    }
    lines.sort();
    hash.addData(lines.join('\n').toUtf8());
    return hash.result().toHex();
}

bool make_part(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable("ffmpeg"),
                 {"-v",
                  "error",
                  "-y",
                  "-f",
                  "lavfi",
                  "-i",
                  "testsrc=size=160x120:rate=10",
                  "-t",
                  "1",
                  "-c:v",
                  "libx264",
                  "-bf",
                  "0",
                  "-pix_fmt",
                  "yuv420p",
                  "-movflags",
                  "+frag_keyframe+empty_moov+default_base_moof",
                  "-video_track_timescale",
                  "90000",
                  path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// Recovery of hand-made parts folders: whatever a folder holds, nothing outside the clip folder
// is read, written or removed, the program does not hang, and each refusal is said once.
class TestClipRecovery : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString part_;  // a playable part, made once

    QString clips() const { return root_.filePath("clips"); }
    QString outside() const { return root_.filePath("outside"); }

  private slots:
    void initTestCase() {
        QVERIFY(!QStandardPaths::findExecutable("ffmpeg").isEmpty());
        part_ = root_.filePath("part.mp4");
        QVERIFY(make_part(part_));
    }

    void init() {
        QDir(clips()).removeRecursively();
        QDir(outside()).removeRecursively();
        QVERIFY(QDir().mkpath(clips()));
        // The user's other files, which recovery must never touch.
        QVERIFY(QDir().mkpath(outside()));
        QVERIFY(write_file(QDir(outside()).filePath("keep-me.txt"), "mine"));
        QVERIFY(QFile::copy(part_, QDir(outside()).filePath("part-001.mp4")));
        QVERIFY(write_file(
            QDir(outside()).filePath("journal"),
            brimsnap::journal_clip_line("evil.mp4") + brimsnap::journal_part_line("part-001.mp4")));
    }

    void hostile_folders_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("clip");       // the clip made, "" for none
        QTest::addColumn<QString>("refusal");    // part of the one status, "" for none
        QTest::addColumn<bool>("folder_stays");  // the parts folder is left where it was
        QTest::newRow("a good folder") << "good"
                                       << "c.mp4"
                                       << "" << false;
        QTest::newRow("parts folder is a link to another folder")
            << "folder link"
            << ""
            << "not a folder of its own" << true;
        QTest::newRow("clip name is a link to a file elsewhere") << "clip link"
                                                                 << "c-2.mp4"
                                                                 << "" << false;
        QTest::newRow("clip name is a link to nothing") << "clip dangling link"
                                                        << "c-2.mp4"
                                                        << "" << false;
        QTest::newRow("a part is a link") << "part link"
                                          << ""
                                          << "not a regular file" << true;
        QTest::newRow("the journal is a link") << "journal link"
                                               << ""
                                               << "journal is not a regular file" << true;
        QTest::newRow("the lock is a link") << "lock link"
                                            << ""
                                            << "lock is not" << true;
        QTest::newRow("the journal is a pipe") << "journal fifo"
                                               << ""
                                               << "journal is not a regular file" << true;
        QTest::newRow("a part is a pipe") << "part fifo"
                                          << ""
                                          << "not a regular file" << true;
        QTest::newRow("clip name runs outside") << "clip ../outside/x.mp4"
                                                << ""
                                                << "no plain clip file" << true;
        QTest::newRow("clip name ..") << "clip .."
                                      << ""
                                      << "no plain clip file" << true;
        QTest::newRow("clip name hidden") << "clip .x.mp4"
                                          << ""
                                          << "no plain clip file" << true;
        QTest::newRow("part in a subfolder") << "part sub/part-001.mp4"
                                             << ""
                                             << "names no part the recorder wrote" << true;
        QTest::newRow("part named outside") << "part ../outside/part-001.mp4"
                                            << ""
                                            << "names no part the recorder wrote" << true;
        QTest::newRow("other files in the folder stay") << "stranger"
                                                        << "c.mp4"
                                                        << "" << true;
        // The program ended during a countdown: its first part was held, nothing recorded.
        QTest::newRow("only a held part") << "held only"
                                          << ""
                                          << "" << false;
        QTest::newRow("only a held part, a clip of the user's under the name") << "held, clip kept"
                                                                               << ""
                                                                               << "" << false;
        QTest::newRow("folder of another user") << "other owner"
                                                << ""
                                                << "belongs to another user" << true;
    }
    void hostile_folders() {
        QFETCH(QString, kind);
        QFETCH(QString, clip);
        QFETCH(QString, refusal);
        QFETCH(bool, folder_stays);
        const QString parts = QDir(clips()).filePath(".c.parts");
        const QDir out(outside());
        QString clip_name = "c.mp4";
        QString part_name = "part-001.mp4";
        if (kind.startsWith("clip ") && kind != "clip link" && kind != "clip dangling link") {
            clip_name = kind.mid(5);
        }
        if (kind.startsWith("part ") && kind != "part link" && kind != "part fifo") {
            part_name = kind.mid(5);
        }
        if (kind == "folder link") {
            QVERIFY(QFile::link(outside(), parts));
        } else {
            QVERIFY(QDir().mkpath(parts));
            const QDir dir(parts);
            const QByteArray journal =
                brimsnap::journal_clip_line(clip_name) +
                (kind.startsWith("held") ? brimsnap::journal_held_line(part_name)
                                         : brimsnap::journal_part_line(part_name));
            if (kind.startsWith("held")) {
                // The empty clip the recorder reserves, or the user's own under that name.
                QVERIFY(write_file(QDir(clips()).filePath(clip_name),
                                   kind == "held only" ? QByteArray() : "the user's"));
            }
            if (kind == "journal link") {
                QVERIFY(QFile::link(out.filePath("journal"), dir.filePath("journal")));
            } else if (kind == "journal fifo") {
                QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("journal")).constData(), 0600), 0);
            } else {
                QVERIFY(write_file(dir.filePath("journal"), journal));
            }
            if (kind == "part link") {
                QVERIFY(QFile::link(out.filePath("part-001.mp4"), dir.filePath(part_name)));
            } else if (kind == "part fifo") {
                QCOMPARE(mkfifo(QFile::encodeName(dir.filePath(part_name)).constData(), 0600), 0);
            } else if (!part_name.contains('/')) {
                QVERIFY(QFile::copy(part_, dir.filePath(part_name)));
            }
            if (kind == "lock link") {
                QVERIFY(QFile::link(out.filePath("keep-me.txt"), dir.filePath("lock")));
            }
            if (kind == "stranger") {
                QVERIFY(write_file(dir.filePath("notes.txt"), "the user's"));
            }
        }
        if (kind == "clip link") {
            QVERIFY(QFile::link(out.filePath("keep-me.txt"), QDir(clips()).filePath("c.mp4")));
        } else if (kind == "clip dangling link") {
            QVERIFY(QFile::link(out.filePath("made.mp4"), QDir(clips()).filePath("c.mp4")));
        }
        if (kind == "other owner") {
            if (geteuid() != 0) {
                QSKIP("giving a folder to another user needs root");
            }
            QCOMPARE(chown(QFile::encodeName(parts).constData(), 65534, 65534), 0);
        }
        // Written long enough ago that recovery takes it at once rather than waiting for a
        // recorder that may still be finishing.
        const QDateTime earlier = QDateTime::currentDateTime().addSecs(-60);
        for (const QFileInfo& info : QDir(parts).entryInfoList(QDir::Files | QDir::Hidden)) {
            QFile file(info.filePath());
            if (!info.isSymLink() && file.open(QIODevice::ReadWrite)) {
                file.setFileTime(earlier, QFileDevice::FileModificationTime);
            }
        }
        const QByteArray before = fingerprint(outside());

        ClipRecovery recovery;
        QSignalSpy recovered(&recovery, &ClipRecovery::recovered);
        QSignalSpy failed(&recovery, &ClipRecovery::recovery_failed);
        QSignalSpy done(&recovery, &ClipRecovery::done);
        recovery.start(QStandardPaths::findExecutable("ffmpeg"), clips());
        // The event loop keeps turning: nothing blocks on a pipe.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);

        QCOMPARE(fingerprint(outside()), before);
        QVERIFY(!out.exists("made.mp4"));
        if (clip.isEmpty()) {
            QCOMPARE(recovered.size(), 0);
        } else {
            QCOMPARE(recovered.size(), 1);
            const QString made = recovered.first().first().toString();
            QCOMPARE(made, QDir(clips()).filePath(clip));
            QVERIFY(!QFileInfo(made).isSymLink());
            QVERIFY(brimsnap::mp4_is_plain_index_first(made));
        }
        if (refusal.isEmpty()) {
            QCOMPARE(failed.size(), 0);
        } else {
            QCOMPARE(failed.size(), 1);
            QCOMPARE(failed.first().at(0).toString(), parts);
            QVERIFY2(failed.first().at(1).toString().contains(refusal),
                     qPrintable(failed.first().at(1).toString()));
        }
        QCOMPARE(QFileInfo(parts).isSymLink() || QFileInfo::exists(parts), folder_stays);
        if (kind == "stranger") {
            // What the recorder wrote is gone; the user's file is not.
            QCOMPARE(QDir(parts).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
        }
        if (kind == "clip link") {
            QVERIFY(QFileInfo(QDir(clips()).filePath("c.mp4")).isSymLink());
        }
        if (kind.startsWith("held")) {
            // Nothing recorded, so nothing recovered: the reserved empty clip goes, a file with
            // something in it stays.
            QCOMPARE(QFileInfo::exists(QDir(clips()).filePath("c.mp4")), kind != "held only");
            QCOMPARE(QDir(clips()).entryList(QDir::Files | QDir::Hidden).size(),
                     kind == "held only" ? 0 : 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestClipRecovery)
#include "test_clip_recovery.moc"
