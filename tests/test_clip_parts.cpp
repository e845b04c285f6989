#include <QDir>
#include <QtTest>

#include "recording/clip_parts.h"

using brimsnap::ClipPart;
using brimsnap::PartsJournal;

Q_DECLARE_METATYPE(QList<ClipPart>)

// The pure side of recording in parts: names, the journal, the join's list and command, and the
// lines of ffmpeg's output the recorder acts on.
class ClipPartsTest : public QObject {
    Q_OBJECT

  private slots:
    void names() {
        QCOMPARE(brimsnap::parts_folder("/clips/brimsnap-clip-20261216-120000.mp4"),
                 QString("/clips/.brimsnap-clip-20261216-120000.parts"));
        QCOMPARE(brimsnap::parts_folder("/clips/a.b.mp4"), QString("/clips/.a.b.parts"));
        QCOMPARE(brimsnap::part_file_name(1), QString("part-001.mp4"));
        QCOMPARE(brimsnap::part_file_name(12), QString("part-012.mp4"));
    }

    void journal_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<double>>("cuts");  // -1: none
        const QByteArray written = brimsnap::journal_clip_line("clip.mp4") +
                                   brimsnap::journal_part_line("part-001.mp4") +
                                   brimsnap::journal_cut_line("part-001.mp4", 3.0125) +
                                   brimsnap::journal_part_line("part-002.mp4");
        QTest::newRow("as written")
            << written << "clip.mp4" << QStringList{"part-001.mp4", "part-002.mp4"}
            << QList<double>{3.0125, -1};
        QTest::newRow("cut short by a crash")
            << written + "cut 1.5"
            << "clip.mp4" << QStringList{"part-001.mp4", "part-002.mp4"}
            << QList<double>{3.0125, -1};
        QTest::newRow("cut of an unknown part, broken lines")
            << QByteArray(
                   "clip c.mp4\npart part-001.mp4\ncut x part-001.mp4\ncut 2 part-009.mp4\n"
                   "junk\ncut -1 part-001.mp4\n")
            << "c.mp4" << QStringList{"part-001.mp4"} << QList<double>{-1};
        QTest::newRow("names reaching outside are dropped")
            << QByteArray(
                   "clip ../c.mp4\npart ../x.mp4\npart sub/y.mp4\npart .hidden\n"
                   "part part-001.mp4\n")
            << "" << QStringList{"part-001.mp4"} << QList<double>{-1};
        QTest::newRow("empty") << QByteArray() << "" << QStringList{} << QList<double>{};
    }
    void journal() {
        QFETCH(QByteArray, text);
        QFETCH(QString, clip);
        QFETCH(QStringList, files);
        QFETCH(QList<double>, cuts);
        const PartsJournal read = brimsnap::parse_journal(text);
        QCOMPARE(read.clip, clip);
        QStringList read_files;
        QList<double> read_cuts;
        for (const ClipPart& part : read.parts) {
            read_files << part.file;
            read_cuts << part.cut_s.value_or(-1);
        }
        QCOMPARE(read_files, files);
        QCOMPARE(read_cuts, cuts);
    }

    void concat_list_data() {
        QTest::addColumn<QList<ClipPart>>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one part, no cut") << QList<ClipPart>{{"part-001.mp4", std::nullopt}}
                                          << "ffconcat version 1.0\nfile 'part-001.mp4'\n";
        QTest::newRow("cut parts and the last")
            << QList<ClipPart>{{"part-001.mp4", 3.0},
                               {"part-002.mp4", 1.25},
                               {"part-003.mp4", std::nullopt}}
            << "ffconcat version 1.0\nfile 'part-001.mp4'\noutpoint 3.000000\n"
               "file 'part-002.mp4'\noutpoint 1.250000\nfile 'part-003.mp4'\n";
        QTest::newRow("quote in a name") << QList<ClipPart>{{"it's.mp4", std::nullopt}}
                                         << "ffconcat version 1.0\nfile 'it'\\''s.mp4'\n";
    }
    void concat_list() {
        QFETCH(QList<ClipPart>, parts);
        QFETCH(QString, expected);
        QCOMPARE(brimsnap::concat_list(parts), expected);
    }

    void join_command() {
        QCOMPARE(brimsnap::join_command("ffmpeg", "/clips/.c.parts/join.ffconcat", "/clips/c.mp4")
                     .join(' '),
                 QString("ffmpeg -y -hide_banner -nostdin -f concat -safe 0 -i "
                         "/clips/.c.parts/join.ffconcat -map 0 -c copy -movflags +faststart -f "
                         "mp4 /clips/c.mp4"));
    }

    void first_input_start_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<double>("start");  // -1: none
        QTest::newRow("x11grab and pulse")
            << "ffmpeg version 5.1\nInput #0, x11grab, from ':300+0,0':\n  Duration: N/A, start: "
               "1797422162.784370, bitrate: 73728 kb/s\n  Stream #0:0: Video: rawvideo\nInput "
               "#1, pulse, from 'null.monitor':\n  Duration: N/A, start: 1797422164.773372, "
               "bitrate: 1536 kb/s\n"
            << 1797422162.784370;
        QTest::newRow("gdigrab, Windows line ends")
            << "Input #0, gdigrab, from 'desktop':\r\n  Duration: N/A, start: 1797422000.5, "
               "bitrate: 1 kb/s\r\n"
            << 1797422000.5;
        QTest::newRow("not yet printed") << "ffmpeg version 5.1\nInput #0, x11grab, from" << -1.0;
        QTest::newRow("nothing") << "" << -1.0;
    }
    void first_input_start() {
        QFETCH(QString, output);
        QFETCH(double, start);
        const std::optional<double> read = brimsnap::first_input_start(output);
        QCOMPARE(read.value_or(-1.0), start);
    }

    void audio_input_error_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("expected");
        QTest::newRow("pulse server gone") << "null.monitor: Generic error in an external library"
                                           << "null.monitor" << true;
        QTest::newRow("dshow device unplugged") << "audio=Microphone (USB): I/O error"
                                                << "Microphone (USB)" << true;
        QTest::newRow("another input's error") << ":0+0,0: Input/output error"
                                               << "null.monitor" << false;
        QTest::newRow("the name inside a line") << "Input #1, pulse, from 'null.monitor':"
                                                << "null.monitor" << false;
        QTest::newRow("no audio") << "x: error"
                                  << "" << false;
    }
    void audio_input_error() {
        QFETCH(QString, line);
        QFETCH(QString, device);
        QFETCH(bool, expected);
        QCOMPARE(brimsnap::is_audio_input_error(line, device), expected);
    }
};

QTEST_GUILESS_MAIN(ClipPartsTest)
#include "test_clip_parts.moc"
