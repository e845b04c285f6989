#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include "recording/clip_parts.h"

using brimsnap::ClipPart;
using brimsnap::PartsJournal;

Q_DECLARE_METATYPE(QList<ClipPart>)
Q_DECLARE_METATYPE(QList<bool>)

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
        QTest::addColumn<QList<double>>("cuts");       // -1: none
        QTest::addColumn<QList<double>>("audio_ins");  // -1: none
        QTest::addColumn<double>("frame_s");           // -1: none
        const QByteArray written = brimsnap::journal_clip_line("clip.mp4") +
                                   brimsnap::journal_part_line("part-001.mp4") +
                                   brimsnap::journal_cut_line("part-001.mp4", 3.0125) +
                                   brimsnap::journal_part_line("part-002.mp4");
        QTest::newRow("as written before sound was cut apart")
            << written << "clip.mp4" << QStringList{"part-001.mp4", "part-002.mp4"}
            << QList<double>{3.0125, -1} << QList<double>{-1, -1} << -1.0;
        QTest::newRow("cut short by a crash")
            << written + "cut 1.5"
            << "clip.mp4" << QStringList{"part-001.mp4", "part-002.mp4"}
            << QList<double>{3.0125, -1} << QList<double>{-1, -1} << -1.0;
        QTest::newRow("with sound, in either order to the cut")
            << brimsnap::journal_clip_line("clip.mp4") +
                   brimsnap::journal_part_line("part-001.mp4") +
                   brimsnap::journal_audio_in_line("part-001.mp4", 0.4125) +
                   brimsnap::journal_cut_line("part-001.mp4", 3.0) +
                   brimsnap::journal_part_line("part-002.mp4") +
                   brimsnap::journal_cut_line("part-002.mp4", 2.5) +
                   brimsnap::journal_audio_in_line("part-002.mp4", 0.0) +
                   brimsnap::journal_part_line("part-003.mp4") + "audio-in 0.25"
            << "clip.mp4" << QStringList{"part-001.mp4", "part-002.mp4", "part-003.mp4"}
            << QList<double>{3.0, 2.5, -1} << QList<double>{0.4125, 0.0, -1} << -1.0;
        QTest::newRow("cut of an unknown part, broken lines")
            << QByteArray(
                   "clip c.mp4\npart part-001.mp4\ncut x part-001.mp4\ncut 2 part-009.mp4\n"
                   "junk\ncut -1 part-001.mp4\naudio-in -0.5 part-001.mp4\naudio-in x "
                   "part-001.mp4\naudio-in 1 part-009.mp4\n")
            << "c.mp4" << QStringList{"part-001.mp4"} << QList<double>{-1} << QList<double>{-1}
            << -1.0;
        QTest::newRow("names reaching outside are dropped")
            << QByteArray(
                   "clip ../c.mp4\npart ../x.mp4\npart sub/y.mp4\npart .hidden\n"
                   "part part-001.mp4\n")
            << "" << QStringList{"part-001.mp4"} << QList<double>{-1} << QList<double>{-1} << -1.0;
        QTest::newRow("frame rate, before or after the parts; out of range ignored")
            << QByteArray(
                   "clip c.mp4\nrate 500\npart part-001.mp4\nrate 25\npart part-002.mp4\n"
                   "rate x\n")
            << "c.mp4" << QStringList{"part-001.mp4", "part-002.mp4"} << QList<double>{-1, -1}
            << QList<double>{-1, -1} << 0.04;
        QTest::newRow("written rate")
            << brimsnap::journal_clip_line("c.mp4") + brimsnap::journal_rate_line(30) +
                   brimsnap::journal_part_line("part-001.mp4")
            << "c.mp4" << QStringList{"part-001.mp4"} << QList<double>{-1} << QList<double>{-1}
            << 1.0 / 30;
        QTest::newRow("empty") << QByteArray() << "" << QStringList{} << QList<double>{}
                               << QList<double>{} << -1.0;
    }
    void journal() {
        QFETCH(QByteArray, text);
        QFETCH(QString, clip);
        QFETCH(QStringList, files);
        QFETCH(QList<double>, cuts);
        QFETCH(QList<double>, audio_ins);
        QFETCH(double, frame_s);
        const PartsJournal read = brimsnap::parse_journal(text);
        QCOMPARE(read.clip, clip);
        QStringList read_files;
        QList<double> read_cuts;
        QList<double> read_audio_ins;
        for (const ClipPart& part : read.parts) {
            read_files << part.file;
            read_cuts << part.cut_s.value_or(-1);
            read_audio_ins << part.audio_in_s.value_or(-1);
            QCOMPARE(part.frame_s.value_or(-1), frame_s);
        }
        QCOMPARE(read_files, files);
        QCOMPARE(read_cuts, cuts);
        QCOMPARE(read_audio_ins, audio_ins);
    }

    // A part held for a resume becomes a part only with its part line, starting at its in
    // point; one never resumed stays held, and nothing of it is kept.
    void held_parts_in_the_journal() {
        const QByteArray text =
            brimsnap::journal_clip_line("c.mp4") + brimsnap::journal_part_line("part-001.mp4") +
            brimsnap::journal_cut_line("part-001.mp4", 2.0) +
            brimsnap::journal_held_line("part-002.mp4") +
            brimsnap::journal_part_line("part-002.mp4") +
            brimsnap::journal_in_line("part-002.mp4", 1.25) +
            brimsnap::journal_held_line("part-003.mp4") + "held ../x.mp4\nin 3 part-003.mp4\n";
        const PartsJournal read = brimsnap::parse_journal(text);
        QCOMPARE(read.parts.size(), 2);
        QCOMPARE(read.parts.at(0).in_s.has_value(), false);
        QCOMPARE(read.parts.at(1).in_s.value_or(-1), 1.25);
        QCOMPARE(read.held, QStringList{"part-003.mp4"});
        QCOMPARE(brimsnap::part_length(read.parts.at(0)).value_or(-1), 2.0);
        QCOMPARE(brimsnap::part_length(read.parts.at(1)).has_value(), false);
    }

    void concat_list_data() {
        QTest::addColumn<QList<ClipPart>>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one part, no cut")
            << QList<ClipPart>{{"part-001.mp4", std::nullopt, std::nullopt}}
            << "ffconcat version 1.0\nfile 'part-001.mp4'\n";
        QTest::newRow("cut parts and the last")
            << QList<ClipPart>{{"part-001.mp4", 3.0, std::nullopt},
                               {"part-002.mp4", 1.25, std::nullopt},
                               {"part-003.mp4", std::nullopt, std::nullopt}}
            << "ffconcat version 1.0\nfile 'part-001.mp4'\noutpoint 3.000000\n"
               "file 'part-002.mp4'\noutpoint 1.250000\nfile 'part-003.mp4'\n";
        // With the frame rate known, a cut part's pictures end a frame before the next part,
        // which starts at the cut.
        QTest::newRow("cut parts at 25 fps")
            << QList<ClipPart>{{"part-001.mp4", 3.0, std::nullopt, std::nullopt, 0.04},
                               {"part-002.mp4", 0.02, std::nullopt, std::nullopt, 0.04},
                               {"part-003.mp4", std::nullopt, std::nullopt, std::nullopt, 0.04}}
            << "ffconcat version 1.0\nfile 'part-001.mp4'\noutpoint 2.961000\nduration 3.000000\n"
               "file 'part-002.mp4'\noutpoint 0.000000\nduration 0.020000\nfile 'part-003.mp4'\n";
        // A held part: its pictures from the in point, cut into a file of their own from half a
        // frame before it, so the list's in point is that half frame.
        QTest::newRow("a held part")
            << QList<ClipPart>{{"part-002.mp4", 3.0, std::nullopt, std::nullopt, 0.04, 1.2}}
            << "ffconcat version 1.0\nfile 'video-part-002.mp4'\ninpoint 0.020000\n"
               "outpoint 1.781000\nduration 1.800000\n";
        QTest::newRow("quote in a name")
            << QList<ClipPart>{{"it's.mp4", std::nullopt, std::nullopt}}
            << "ffconcat version 1.0\nfile 'it'\\''s.mp4'\n";
        // A killed recorder's last part: read up to its last whole fragment.
        QTest::newRow("a part cut short")
            << QList<ClipPart>{{"part-001.mp4", 2.5, std::nullopt},
                               {"part-002.mp4", std::nullopt, std::nullopt, 123456}}
            << "ffconcat version 1.0\nfile 'part-001.mp4'\noutpoint 2.500000\nfile "
               "'subfile,,start,0,end,123456,,:/clips/.c.parts/part-002.mp4'\n";
    }
    void concat_list() {
        QFETCH(QList<ClipPart>, parts);
        QFETCH(QString, expected);
        QCOMPARE(brimsnap::concat_list(parts, "/clips/.c.parts"), expected);
    }

    void join_plan_data() {
        QTest::addColumn<QList<ClipPart>>("parts");
        QTest::addColumn<QList<bool>>("with_sound");
        QTest::addColumn<QString>("cuts");  // each sound cut: "part in length span", ";" apart
        QTest::addColumn<QString>("sound_list");
        QTest::addColumn<double>("delay");
        QTest::addColumn<QString>("joined");  // the parts joined; "" = all
        QTest::newRow("no sound") << QList<ClipPart>{{"part-001.mp4", 3.0, std::nullopt},
                                                     {"part-002.mp4", std::nullopt, std::nullopt}}
                                  << QList<bool>{false, false} << ""
                                  << "" << 0.0 << "";
        QTest::newRow("each part's sound from its first frame, as long as its picture")
            << QList<ClipPart>{{"part-001.mp4", 3.0, 0.4125},
                               {"part-002.mp4", 1.25, 0.0},
                               {"part-003.mp4", std::nullopt, 0.2}}
            << QList<bool>{true, true, true}
            << "part-001.mp4 0.4125 3 3;part-002.mp4 0 1.25 1.25;part-003.mp4 0.2 - -"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\noutpoint "
               "3.000000\nfile 'audio-part-002.m4a'\ninpoint 0.000000\noutpoint 1.250000\n"
               "file 'audio-part-003.m4a'\ninpoint 0.000000\n"
            << 0.0 << "";
        // Journals written before the in point was noted: the sound as it is.
        QTest::newRow("no in point noted")
            << QList<ClipPart>{{"part-001.mp4", 2.5, std::nullopt},
                               {"part-002.mp4", std::nullopt, std::nullopt}}
            << QList<bool>{true, true} << "part-001.mp4 0 2.5 2.5;part-002.mp4 0 - -"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\noutpoint "
               "2.500000\nfile 'audio-part-002.m4a'\ninpoint 0.000000\n"
            << 0.0 << "";
        // The sound input failed in the first part: the parts after it record none.
        QTest::newRow("parts without sound at the end")
            << QList<ClipPart>{{"part-001.mp4", 3.0, 0.5},
                               {"part-002.mp4", 2.0, std::nullopt},
                               {"part-003.mp4", std::nullopt, std::nullopt}}
            << QList<bool>{true, false, false} << "part-001.mp4 0.5 3 3"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\noutpoint "
               "3.000000\n"
            << 0.0 << "";
        // Soundless parts between or before take their room in the sound, so the sound after
        // them starts with its picture.
        QTest::newRow("parts without sound before and between")
            << QList<ClipPart>{{"part-001.mp4", 1.5, std::nullopt},
                               {"part-002.mp4", 2.0, 0.25},
                               {"part-003.mp4", 1.75, std::nullopt},
                               {"part-004.mp4", 1.0, std::nullopt},
                               {"part-005.mp4", std::nullopt, 0.125}}
            << QList<bool>{false, true, false, false, true}
            << "part-002.mp4 0.25 2 4.75;part-005.mp4 0.125 - -"
            << "ffconcat version 1.0\nfile 'audio-part-002.m4a'\ninpoint 0.000000\noutpoint "
               "4.750000\nfile 'audio-part-005.m4a'\ninpoint 0.000000\n"
            << 1.5 << "";
        QTest::newRow("a soundless part between without a cut")
            << QList<ClipPart>{{"part-001.mp4", 2.0, 0.0},
                               {"part-002.mp4", std::nullopt, std::nullopt},
                               {"part-003.mp4", std::nullopt, 0.0}}
            << QList<bool>{true, false, true} << "part-001.mp4 0 2 -;part-003.mp4 0 - -"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\n"
               "file 'audio-part-003.m4a'\ninpoint 0.000000\n"
            << 0.0 << "";
        QTest::newRow("quote in a name")
            << QList<ClipPart>{{"it's.mp4", std::nullopt, 0.0}} << QList<bool>{true}
            << "it's.mp4 0 - -"
            << "ffconcat version 1.0\nfile 'audio-it'\\''s.m4a'\ninpoint 0.000000\n"
            << 0.0 << "";
        // The sound input delivers late and ffmpeg stops reading it at the quit: a part paused
        // soon after its first frame holds no sound past its in point, or none at all. Its
        // picture's length is silent, and the next part's sound starts with its picture.
        QTest::newRow("a first part whose sound ends by its in point")
            << QList<ClipPart>{{"part-001.mp4", 0.4, 0.3, std::nullopt, std::nullopt, std::nullopt,
                                0.32},
                               {"part-002.mp4", std::nullopt, 0.2, std::nullopt, std::nullopt,
                                std::nullopt, 5.0}}
            << QList<bool>{true, true} << "part-002.mp4 0.2 - -"
            << "ffconcat version 1.0\nfile 'audio-part-002.m4a'\ninpoint 0.000000\n"
            << 0.4 << "";
        QTest::newRow("a first part with an empty sound track")
            << QList<ClipPart>{{"part-001.mp4", 0.25, 0.1, std::nullopt, std::nullopt, std::nullopt,
                                0.0},
                               {"part-002.mp4", std::nullopt, 0.2}}
            << QList<bool>{true, true} << "part-002.mp4 0.2 - -"
            << "ffconcat version 1.0\nfile 'audio-part-002.m4a'\ninpoint 0.000000\n"
            << 0.25 << "";
        QTest::newRow("a held part whose sound ends by its in point, between")
            << QList<ClipPart>{{"part-001.mp4", 2.0, 0.1, std::nullopt, std::nullopt, std::nullopt,
                                2.5},
                               {"part-002.mp4", 1.8, 0.3, std::nullopt, std::nullopt, 0.8, 1.0},
                               {"part-003.mp4", std::nullopt, 0.2}}
            << QList<bool>{true, true, true} << "part-001.mp4 0.1 2 3;part-003.mp4 0.2 - -"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\noutpoint "
               "3.000000\nfile 'audio-part-003.m4a'\ninpoint 0.000000\n"
            << 0.0 << "";
        // Sound that ends before the cut but well after the in point is kept; the sound list's
        // outpoint keeps the next part's sound with its picture.
        QTest::newRow("a part whose sound ends before its cut")
            << QList<ClipPart>{{"part-001.mp4", 1.0, 0.3, std::nullopt, std::nullopt, std::nullopt,
                                0.9},
                               {"part-002.mp4", std::nullopt, 0.2}}
            << QList<bool>{true, true} << "part-001.mp4 0.3 1 1;part-002.mp4 0.2 - -"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\noutpoint "
               "1.000000\nfile 'audio-part-002.m4a'\ninpoint 0.000000\n"
            << 0.0 << "";
        // Paused before its first frame came: the part holds nothing for the clip beside other
        // parts. Alone, or when no part holds more, the first is joined whole.
        QTest::newRow("a first part cut at its start")
            << QList<ClipPart>{{"part-001.mp4", 0.0, 0.5},
                               {"part-002.mp4", 2.0, 0.2},
                               {"part-003.mp4", std::nullopt, 0.1}}
            << QList<bool>{true, true, true} << "part-002.mp4 0.2 2 2;part-003.mp4 0.1 - -"
            << "ffconcat version 1.0\nfile 'audio-part-002.m4a'\ninpoint 0.000000\noutpoint "
               "2.000000\nfile 'audio-part-003.m4a'\ninpoint 0.000000\n"
            << 0.0 << "part-002.mp4 part-003.mp4";
        QTest::newRow("a lone part cut at its start")
            << QList<ClipPart>{{"part-001.mp4", 0.0, 0.25}} << QList<bool>{true}
            << "part-001.mp4 0.25 - -"
            << "ffconcat version 1.0\nfile 'audio-part-001.m4a'\ninpoint 0.000000\n"
            << 0.0 << "part-001.mp4";
        QTest::newRow("every part cut at its start")
            << QList<ClipPart>{{"part-001.mp4", 0.0, std::nullopt},
                               {"part-002.mp4", 0.0, std::nullopt}}
            << QList<bool>{false, false} << ""
            << "" << 0.0 << "part-001.mp4";
    }
    void join_plan() {
        QFETCH(QList<ClipPart>, parts);
        QFETCH(QList<bool>, with_sound);
        QFETCH(QString, cuts);
        QFETCH(QString, sound_list);
        QFETCH(double, delay);
        QFETCH(QString, joined);
        const brimsnap::JoinPlan plan = brimsnap::join_plan(parts, with_sound);
        QStringList joined_files;
        for (const ClipPart& part : plan.parts) {
            joined_files << part.file;
        }
        if (joined.isEmpty()) {
            QCOMPARE(plan.picture_list, brimsnap::concat_list(parts));
        } else {
            QCOMPARE(joined_files.join(' '), joined);
            // A part joined whole has no outpoint.
            QCOMPARE(plan.picture_list, brimsnap::concat_list(plan.parts));
            QVERIFY(!plan.picture_list.contains("outpoint 0.000000\nduration 0.000000"));
        }
        const auto text = [](const std::optional<double>& seconds) {
            return seconds ? QString::number(*seconds) : QString("-");
        };
        QStringList read;
        for (const brimsnap::SoundCut& cut : plan.sounds) {
            QCOMPARE(cut.file, "audio-" + QFileInfo(cut.part.file).completeBaseName() + ".m4a");
            read << QString("%1 %2 %3 %4")
                        .arg(cut.part.file, QString::number(cut.in_s), text(cut.length_s),
                             text(cut.span_s));
        }
        QCOMPARE(read.join(';'), cuts);
        QCOMPARE(plan.sound_list, sound_list);
        QCOMPARE(plan.sound_delay_s, delay);
    }

    void join_command_data() {
        QTest::addColumn<QString>("sound_list");
        QTest::addColumn<double>("delay");
        QTest::addColumn<qint64>("index_room");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one list")
            << "" << 0.0 << qint64{0}
            << "ffmpeg -y -hide_banner -nostdin -copyts -fflags "
               "+discardcorrupt -protocol_whitelist file,subfile -f concat -safe 0 -i "
               "/clips/.c.parts/join.ffconcat -map 0 -c copy -movflags "
               "+faststart -f mp4 /clips/c.mp4";
        QTest::newRow("index written into its room, the file once")
            << "" << 0.0 << qint64{200000}
            << "ffmpeg -y -hide_banner -nostdin -copyts -fflags "
               "+discardcorrupt -protocol_whitelist file,subfile -f concat -safe 0 -i "
               "/clips/.c.parts/join.ffconcat -map 0 -c copy -moov_size 200000 "
               "-f mp4 /clips/c.mp4";
        QTest::newRow("picture and sound apart")
            << "/clips/.c.parts/join-audio.ffconcat" << 0.0 << qint64{0}
            << "ffmpeg -y -hide_banner -nostdin -copyts -fflags +discardcorrupt "
               "-protocol_whitelist file,subfile -f concat -safe 0 "
               "-i /clips/.c.parts/join.ffconcat -fflags +discardcorrupt -protocol_whitelist "
               "file,subfile -f concat -safe 0 -i "
               "/clips/.c.parts/join-audio.ffconcat -map 0:v -map 1:a -c copy -movflags "
               "+faststart -f mp4 /clips/c.mp4";
        QTest::newRow("sound starting later")
            << "/clips/.c.parts/join-audio.ffconcat" << 1.5 << qint64{0}
            << "ffmpeg -y -hide_banner -nostdin -copyts -fflags +discardcorrupt "
               "-protocol_whitelist file,subfile -f concat -safe 0 "
               "-i /clips/.c.parts/join.ffconcat -itsoffset 1.500000 -fflags +discardcorrupt "
               "-protocol_whitelist file,subfile -f "
               "concat -safe 0 -i /clips/.c.parts/join-audio.ffconcat -map 0:v -map 1:a -c copy "
               "-movflags +faststart -f mp4 /clips/c.mp4";
    }
    void join_command() {
        QFETCH(QString, sound_list);
        QFETCH(double, delay);
        QFETCH(qint64, index_room);
        QFETCH(QString, expected);
        QCOMPARE(brimsnap::join_command("ffmpeg", "/clips/.c.parts/join.ffconcat", "/clips/c.mp4",
                                        sound_list, delay, index_room)
                     .join(' '),
                 expected);
    }

    void join_index_room() {
        QCOMPARE(brimsnap::join_index_room(0), qint64{0});
        // An hour at 30 fps with 48 kHz sound: about 277,000 samples, whose index ffmpeg
        // writes in about 3 MB; the room is some 10 MB, half a percent of such a clip.
        const qint64 hour = brimsnap::join_index_room(3600 * (30 + 47));
        QVERIFY(hour > 3 * 3600 * (30 + 47) * 13 / 2);
        QVERIFY(hour < 12 * 1024 * 1024);
        QVERIFY(brimsnap::index_room_too_small(
            "[mp4 @ 0x55] reserved_moov_size is too small, needed 6882 additional\n"));
        QVERIFY(!brimsnap::index_room_too_small("Error writing trailer of c.mp4"));
    }

    // One run cuts every part's sound, each into its own output.
    void sound_cut_command() {
        const QList<ClipPart> parts{{"part-001.mp4", 3.0, 0.4125},
                                    {"part-002.mp4", std::nullopt, 0.0, 9000}};
        QCOMPARE(
            brimsnap::sound_cut_command("ffmpeg", "/clips/.c.parts",
                                        brimsnap::join_plan(parts, {true, true}).sounds)
                .join(' '),
            QString("ffmpeg -y -hide_banner -nostdin -copyts -fflags +discardcorrupt -i "
                    "/clips/.c.parts/part-001.mp4 -fflags +discardcorrupt -i "
                    "subfile,,start,0,end,9000,,:/clips/.c.parts/part-002.mp4 -map 0:a -c copy -ss "
                    "0.412500 -t 3.000000 -f "
                    "mp4 /clips/.c.parts/audio-part-001.m4a -map 1:a -c copy -ss 0.000000 -f mp4 "
                    "/clips/.c.parts/audio-part-002.m4a"));
    }

    void input_start_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("start");  // -1: none
        // As ffmpeg 5.1 prints them, the sound input first.
        const QString pulse_then_grab =
            "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers\n"
            "Guessed Channel Layout for Input Stream #0.0 : stereo\n"
            "Input #0, pulse, from 'null.monitor':\n"
            "  Duration: N/A, start: 1797433721.648433, bitrate: 1536 kb/s\n"
            "  Stream #0:0: Audio: pcm_s16le, 48000 Hz, stereo, s16, 1536 kb/s\n"
            "Input #1, x11grab, from ':200+0,0':\n"
            "  Duration: N/A, start: 1797433721.805612, bitrate: 73728 kb/s\n"
            "  Stream #1:0: Video: rawvideo (BGR[0] / 0x524742), bgr0, 320x240, 73728 kb/s, 30 "
            "fps, 1000k tbr, 1000k tbn\n";
        QTest::newRow("grab after the sound") << pulse_then_grab << "x11grab" << 1797433721.805612;
        QTest::newRow("sound before the grab") << pulse_then_grab << "pulse" << 1797433721.648433;
        const QString grab_then_pulse =
            "Input #0, x11grab, from ':300+0,0':\n  Duration: N/A, start: "
            "1797422162.784370, bitrate: 73728 kb/s\n  Stream #0:0: Video: rawvideo\nInput "
            "#1, pulse, from 'null.monitor':\n  Duration: N/A, start: 1797422164.773372, "
            "bitrate: 1536 kb/s\n";
        QTest::newRow("grab first") << grab_then_pulse << "x11grab" << 1797422162.784370;
        QTest::newRow("sound second") << grab_then_pulse << "pulse" << 1797422164.773372;
        QTest::newRow("gdigrab after dshow, Windows line ends")
            << "Input #0, dshow, from 'audio=Mic (USB)':\r\n  Duration: N/A, start: 81234.5, "
               "bitrate: 1411 kb/s\r\nInput #1, gdigrab, from 'desktop':\r\n  Duration: N/A, "
               "start: 1797422000.5, bitrate: 1 kb/s\r\n"
            << "gdigrab" << 1797422000.5;
        // Only the sound input's block is printed yet: its start is not the grab's.
        QTest::newRow("grab not yet printed")
            << "Input #0, pulse, from 'null.monitor':\n  Duration: N/A, start: 1797433721.6, "
               "bitrate: 1536 kb/s\nInput #1, x11grab, from ':200+0,0':\n"
            << "x11grab" << -1.0;
        QTest::newRow("no such input") << grab_then_pulse << "dshow" << -1.0;
        QTest::newRow("nothing") << ""
                                 << "x11grab" << -1.0;
    }
    void input_start() {
        QFETCH(QString, output);
        QFETCH(QString, format);
        QFETCH(double, start);
        const std::optional<double> read = brimsnap::input_start(output, format);
        QCOMPARE(read.value_or(-1.0), start);
    }

    void encoded_frame_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("encoded");
        const QByteArray header =
            "Output #0, mp4, to 'part-001.mp4':\n  Stream #0:0: Video: h264\n";
        QTest::newRow("header only") << header << false;
        QTest::newRow("first report, none yet")
            << header + "frame=    0 fps=0.0 q=0.0 size=       0kB time=00:00:00.00 bitrate=N/A\r"
            << false;
        QTest::newRow("one frame")
            << header + "frame=    1 fps=0.0 q=0.0 size=       1kB\r" << true;
        QTest::newRow("later report")
            << QByteArray("\rframe=  120 fps= 30 q=26.0 size=  1kB\r") << true;
        QTest::newRow("first thing printed") << QByteArray("frame=   10 fps=0.0") << true;
        // Only ffmpeg's own progress line counts, not a word ending in "frame".
        QTest::newRow("other words") << QByteArray("[x11grab @ 0x1] keyframe=5 dropped\n") << false;
    }
    void encoded_frame() {
        QFETCH(QByteArray, output);
        QFETCH(bool, encoded);
        QCOMPARE(brimsnap::has_encoded_frame(output), encoded);
    }

    void progress_time_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<double>("seconds");  // -1: none
        QTest::newRow("nothing written yet")
            << QByteArray("frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A\r")
            << -1.0;
        QTest::newRow("one line")
            << QByteArray("frame=   45 fps= 30 q=27.0 size=  256kB time=00:00:01.46 bitrate=1.4\r")
            << 1.46;
        QTest::newRow("the last of several")
            << QByteArray("time=00:00:01.46 bitrate=1\rframe=  50 time=00:00:01.63 bitrate=1\r")
            << 1.63;
        QTest::newRow("hours and minutes")
            << QByteArray("frame=108000 time=01:02:03.50 bitrate=900.0kbits/s\r") << 3723.5;
        // Read in the middle of a line: the cut number is not taken for the time.
        QTest::newRow("cut in two")
            << QByteArray("time=00:00:01.46 bitrate=1\rframe=  50 time=00:00:01.6") << 1.46;
        QTest::newRow("before the start") << QByteArray("time=-00:00:00.03 bitrate=N/A\r") << -1.0;
    }

    void progress_time() {
        QFETCH(QByteArray, output);
        QFETCH(double, seconds);
        const std::optional<double> time = brimsnap::progress_time_s(output);
        QCOMPARE(time.value_or(-1.0), seconds);
    }

    // The first frame after a hold is stamped on the encoder's frame grid, up to half a frame
    // before the resume instant: the cut starts half a frame ahead of the in point, so stream
    // copy starts at that frame, the key frame, and not at the next one.
    void picture_cut_starts_half_a_frame_early() {
        ClipPart held{"part-002.mp4", 2.074964};
        held.in_s = 1.344964;
        held.frame_s = 1.0 / 30;
        const brimsnap::JoinPlan plan = brimsnap::join_plan({held}, {false});
        QCOMPARE(plan.pictures.size(), 1);
        const QStringList args =
            brimsnap::sound_cut_command("ffmpeg", "/clips/.c.parts", {}, plan.pictures);
        QCOMPARE(args.at(args.indexOf("-ss") + 1), QString("1.328297"));
        QCOMPARE(args.last(), QString("/clips/.c.parts/video-part-002.mp4"));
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
