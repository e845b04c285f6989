#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/dialogs.h"
#include "support/box_fit.h"
#include "tooling/ffmpeg_errors.h"

using namespace brimsnap;
using brimsnap::testing::fits_screen;

namespace {

QString fixture_text(const QString& name) {
    QFile file(QDir(qEnvironmentVariable("BRIMSNAP_FIXTURES")).filePath("ffmpeg_errors/" + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// A failed run's whole output at its worst: banner with the build configuration, long progress,
// hundreds of distinct error lines and one endless line.
QString huge_output() {
    QString text = fixture_text("banner_no_video_stream.txt");
    for (int i = 0; i < 400; ++i) {
        text +=
            QStringLiteral("frame=%1 fps=30 q=31.0 size=%2kB time=00:00:%3.00 bitrate=1kbits/s\r")
                .arg(i)
                .arg(i * 7)
                .arg(i % 60);
    }
    for (int i = 0; i < 300; ++i) {
        text += QStringLiteral("[mp4 @ 0x55] Error number %1 writing packet to the output file\n")
                    .arg(i);
    }
    text += QString(5000, QLatin1Char('x')) + QStringLiteral(": No space left on device\n");
    return text + QStringLiteral("Conversion failed!\n");
}

}  // namespace

class TestFfmpegErrors : public QObject {
    Q_OBJECT

  private slots:
    void captured_outputs_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("summary");
        const QString clip = "/media/small/brimsnap-clip-20261216-075059.mp4";
        const QString gif = "/media/small/brimsnap-gif-20261216-075059.gif";
        QTest::newRow("recording onto a full disk")
            << fixture_text("record_full_disk.txt")
            << "av_interleaved_write_frame(): No space left on device"
            << "Error writing trailer of " + clip +
                   ": No space left on device\nError closing file " + clip +
                   ": No space left on device\nConversion failed!";
        QTest::newRow("GIF onto a full disk")
            << fixture_text("gif_full_disk.txt")
            << "av_interleaved_write_frame(): No space left on device"
            << "Error writing trailer of " + gif +
                   ": No space left on device\nError closing file " + gif +
                   ": No space left on device\nConversion failed!";
        QTest::newRow("permission denied")
            << fixture_text("permission_denied.txt")
            << "/srv/shared/brimsnap-gif-20261216-075059.gif: Permission denied"
            << "";
        QTest::newRow("missing input") << fixture_text("missing_input.txt")
                                       << "/home/user/videos/missing.mp4: No such file or directory"
                                       << "";
        QTest::newRow("missing output folder")
            << fixture_text("missing_output_folder.txt")
            << "/home/user/videos/gone/out.gif: No such file or directory"
            << "";
        QTest::newRow("invalid data")
            << fixture_text("invalid_data.txt")
            << "/home/user/videos/notes.mp4: Invalid data found when processing input"
            << "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55ff8da5cac0] Format mov,mp4,m4a,3gp,3g2,mj2 "
               "detected only with low score of 1, misdetection possible!\n"
               "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x55ff8da5cac0] moov atom not found";
        // 258 characters: its middle goes, the reason at its end stays.
        QTest::newRow("banner and configuration, then no video stream")
            << fixture_text("banner_no_video_stream.txt")
            << QString(
                   "Stream specifier ':v' in filtergraph description [0:v]trim=start=0.00:"
                   "duration=4") +
                   QChar(0x2026) +
                   "=1.00,split[a][b];[a]palettegen=max_colors=96:stats_mode=diff[p];[b][p]"
                   "paletteuse=dither=sierra2_4a matches no streams."
            << "";
        QTest::newRow("a folder read as an option")
            << fixture_text("unrecognized_option.txt")
            << "Unrecognized option 'y/brimsnap-clip-20261216-075059.mp4'."
            << "Error splitting the argument list: Option not found";
        QTest::newRow("no known reason: the last telling line")
            << "ffmpeg version fake\n[x11grab @ 0x1] Cannot open display :42, error 1.\n"
               ":42+0,0: Input/output error\n"
            << ":42+0,0: Input/output error"
            << "[x11grab @ 0x1] Cannot open display :42, error 1.";
        QTest::newRow("Conversion failed! only as the last resort")
            << "[gif @ 0x1] frame too large\nConversion failed!\n[gif @ 0x1] cleanup\n"
            << "Conversion failed!"
            << "[gif @ 0x1] frame too large\n[gif @ 0x1] cleanup";
        QTest::newRow("repeated lines once, at most four")
            << "e1\ne2\ne3\ne4\ne5\ne5\nPermission denied\ne6\ne6\n"
            << "Permission denied"
            << "e3\ne4\ne5\ne6";
        // The recorder's tail comes trimmed, without the indentation of metadata.
        QTest::newRow("trimmed lines")
            << "Metadata:\nencoder         : Lavc59.37.100 libx264\nSide data:\n"
               "cpb: bitrate max/min/avg: 0/0/0 buffer size: 0 vbv_delay: N/A\n"
               "Could not write header for output file #0 (incorrect codec parameters ?): No "
               "space left on device\nError initializing output stream 0:0 --\nConversion failed!"
            << "Could not write header for output file #0 (incorrect codec parameters ?): No space "
               "left on device"
            << "Error initializing output stream 0:0 --\nConversion failed!";
        QTest::newRow("text on stdout only") << "fake ffmpeg: only stdout"
                                             << "fake ffmpeg: only stdout"
                                             << "";
        QTest::newRow("nothing") << " \n\r\n"
                                 << ""
                                 << "";
    }
    void captured_outputs() {
        QFETCH(QString, output);
        QFETCH(QString, cause);
        QFETCH(QString, summary);
        QVERIFY(!output.isEmpty());
        const FfmpegFailure failure = summarize_ffmpeg_output(output);
        QCOMPARE(failure.cause, cause);
        QCOMPARE(failure.summary, summary);
    }

    void summary_stays_bounded() {
        const FfmpegFailure failure = summarize_ffmpeg_output(huge_output());
        QVERIFY2(failure.cause.endsWith(": No space left on device"), qPrintable(failure.cause));
        QCOMPARE(failure.cause.size(), FAILURE_LINE_CHARS);
        const QStringList lines = failure.summary.split('\n');
        QCOMPARE(lines.size(), FAILURE_SUMMARY_LINES);
        QCOMPARE(lines.last(), QString("Conversion failed!"));
        for (const QString& line : lines) {
            QVERIFY(line.size() <= FAILURE_LINE_CHARS);
            QVERIFY(!line.startsWith("frame="));
            QVERIFY(!line.startsWith("configuration:"));
        }
    }

    void message_puts_the_cause_after_the_sentence() {
        const QString text = failure_message(
            "GIF export failed:", summarize_ffmpeg_output(fixture_text("gif_full_disk.txt")));
        const QStringList parts = text.split("\n\n");
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(0), QString("GIF export failed:"));
        QCOMPARE(parts.at(1), QString("av_interleaved_write_frame(): No space left on device"));
        QCOMPARE(parts.at(2).split('\n').size(), 3);
        QCOMPARE(failure_message("Sentence.", {}), QString("Sentence."));
    }

    void question_box_presses_the_default_answer_on_enter_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void question_box_presses_the_default_answer_on_enter() {
        QFETCH(bool, yes);
        const auto answer = yes ? brimsnap::DefaultAnswer::Yes : brimsnap::DefaultAnswer::No;
        const int button = yes ? QMessageBox::Yes : QMessageBox::No;
        brimsnap::QtDialogs dialogs(nullptr);
        const std::unique_ptr<QMessageBox> box = dialogs.question_box("Delete it?", answer);
        QCOMPARE(box->text(), QString("Delete it?"));
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        QVERIFY(box->defaultButton() ==
                box->button(static_cast<QMessageBox::StandardButton>(button)));
        QTimer::singleShot(0, box.get(), [&box] { QTest::keyClick(box.get(), Qt::Key_Return); });
        QCOMPARE(box->exec(), button);
    }

    void error_box_with_huge_output_fits_the_screen() {
        const QString output = huge_output();
        QtDialogs dialogs(nullptr);
        const QString text = failure_message("GIF export failed:", summarize_ffmpeg_output(output));
        const std::unique_ptr<QMessageBox> box = dialogs.error_box(text, output);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->detailedText(), QString(output).replace('\r', '\n'));
        QCOMPARE(box->windowTitle(), QString("Brimsnap by Quillfen"));
        QString why;
        QVERIFY2(fits_screen(*box, why), qPrintable(why));
    }

    // A caller that hands the whole output as the text gets it bounded, the rest in the details.
    void error_box_bounds_an_unbounded_text() {
        const QString text = "GIF export failed:\n\n" + huge_output();
        QtDialogs dialogs(nullptr);
        const std::unique_ptr<QMessageBox> box = dialogs.error_box(text, {});
        QVERIFY(box->text().startsWith("GIF export failed:\n\n"));
        QVERIFY(box->text().size() < 1000);
        QVERIFY(box->text().split('\n').size() <= 13);
        QCOMPARE(box->detailedText(), QString(text).replace('\r', '\n'));
        QString why;
        QVERIFY2(fits_screen(*box, why), qPrintable(why));
    }

    void short_error_box_has_no_details() {
        QtDialogs dialogs(nullptr);
        const std::unique_ptr<QMessageBox> box = dialogs.error_box("Plain & <b>short</b>.", {});
        QCOMPARE(box->text(), QString("Plain & <b>short</b>."));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->detailedText().isEmpty());
    }
};

QTEST_MAIN(TestFfmpegErrors)
#include "test_ffmpeg_errors.moc"
