#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "recording/clip_check.h"
#include "recording/clip_join.h"
#include "recording/clip_parts.h"
#include "recording/mp4_join.h"

using brimsnap::Mp4JoinPart;

namespace {

// A part as the recorder writes it: H.264 without B-frames, AAC when there is sound, in
// fragments of about a second.
struct PartRecipe {
    double seconds = 2;
    double from_s = 0;  // where in the test pattern it starts, so parts differ
    bool audio = false;
    double cut_s = -1;       // -1: none
    double audio_in_s = -1;  // -1: none; where the sound that goes with the first picture begins
    QString size = QStringLiteral("160x120");
};

QByteArray run(const QStringList& command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(command.join(' ')),
                 process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

bool make_part(const QString& path, const PartRecipe& recipe) {
    QStringList command{"ffmpeg",    "-y",    "-hide_banner",
                        "-loglevel", "error", "-f",
                        "lavfi",     "-i",    QString("testsrc2=size=%1:rate=30").arg(recipe.size)};
    if (recipe.audio) {
        command << "-f"
                << "lavfi"
                << "-i" << QString("sine=frequency=%1").arg(300 + 100 * recipe.from_s);
    }
    command << "-ss" << QString::number(recipe.from_s) << "-t" << QString::number(recipe.seconds)
            << "-c:v"
            << "libx264"
            << "-pix_fmt"
            << "yuv420p"
            << "-preset"
            << "veryfast"
            << "-crf"
            << "20";
    if (recipe.audio) {
        command << "-c:a"
                << "aac"
                << "-b:a"
                << "192k";
    } else {
        command << "-an";
    }
    command << "-bf"
            << "0"
            << "-flush_packets"
            << "1"
            << "-movflags"
            << "+frag_keyframe+empty_moov+default_base_moof"
            << "-frag_duration"
            << "1000000"
            << "-video_track_timescale"
            << "90000"
            << "-f"
            << "mp4" << path;
    run(command);
    return QFileInfo(path).size() > 0;
}

// The decoded frames' checksums of one stream ("v" or "a"), in order.
QStringList frame_sums(const QString& path, const QString& stream) {
    const QByteArray out = run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-map",
                                "0:" + stream, "-f", "framemd5", "-"});
    QStringList sums;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        sums << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return sums;
}

struct Packet {
    double pts_s = 0;
    QString hash;
};

// The packets of one stream as they are stored, not decoded.
QList<Packet> stored_packets(const QString& path, const QString& stream) {
    const QByteArray out =
        run({"ffprobe", "-v", "error", "-select_streams", stream, "-show_data_hash", "md5",
             "-show_entries", "packet=pts_time,data_hash", "-of", "csv=p=0", path});
    QList<Packet> packets;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2) {
            packets.append({fields[0].toDouble(), QString::fromLatin1(fields[1])});
        }
    }
    return packets;
}

QStringList hashes(const QList<Packet>& packets) {
    QStringList list;
    for (const Packet& packet : packets) {
        list << packet.hash;
    }
    return list;
}

QList<double> times(const QList<Packet>& packets) {
    QList<double> list;
    for (const Packet& packet : packets) {
        list << packet.pts_s;
    }
    return list;
}

QJsonObject probe(const QString& path) {
    return QJsonDocument::fromJson(
               run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                    "format=duration:stream=codec_type,nb_read_packets,duration", "-of", "json",
                    path}))
        .object();
}

int packets(const QJsonObject& info, const QString& type) {
    for (const QJsonValue stream : info["streams"].toArray()) {
        if (stream["codec_type"].toString() == type) {
            return stream["nb_read_packets"].toString().toInt();
        }
    }
    return -1;
}

double stream_duration(const QJsonObject& info, const QString& type) {
    for (const QJsonValue stream : info["streams"].toArray()) {
        if (stream["codec_type"].toString() == type) {
            return stream["duration"].toString().toDouble();
        }
    }
    return -1;
}

// The join as ffmpeg makes it: the concat demuxer, each part cut at its outpoint.
bool ffmpeg_join(const QString& dir, const QList<brimsnap::ClipPart>& parts,
                 const QString& output) {
    const QString list = QDir(dir).filePath("list.ffconcat");
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(brimsnap::concat_list(parts).toUtf8());
    file.close();
    run(brimsnap::join_command("ffmpeg", list, output));
    return brimsnap::mp4_is_plain_index_first(output);
}

}  // namespace

Q_DECLARE_METATYPE(QList<PartRecipe>)

// The in-process join of recorded parts, checked against ffmpeg's own concat join of the same
// parts: the same decoded pictures, the same sound within a frame per part, a plain MP4.
class Mp4JoinTest : public QObject {
    Q_OBJECT

  private slots:
    void joins_like_ffmpeg_data() {
        QTest::addColumn<QList<PartRecipe>>("recipes");
        QTest::newRow("one part") << QList<PartRecipe>{{2.5, 0, false, -1}};
        QTest::newRow("one part with sound, cut") << QList<PartRecipe>{{3, 0, true, 1.7}};
        QTest::newRow("two parts, the first cut")
            << QList<PartRecipe>{{2.5, 0, false, 1.5}, {2, 10, false, -1}};
        QTest::newRow("two parts with sound, the first cut")
            << QList<PartRecipe>{{2.5, 0, true, 2.25}, {2.2, 10, true, -1}};
        QTest::newRow("three parts with sound, all cut")
            << QList<PartRecipe>{{2.4, 0, true, 1.3}, {3.1, 10, true, 2.61}, {1.5, 20, true, 1.2}};
        QTest::newRow("three parts, uncut")
            << QList<PartRecipe>{{1.2, 0, false, -1}, {2.1, 10, false, -1}, {1.1, 20, false, -1}};
        QTest::newRow("two parts with sound, uncut")
            << QList<PartRecipe>{{1.8, 0, true, -1}, {1.4, 10, true, -1}};
        // The sound input opens before the grab: each part's sound starts later on its own
        // timeline, and is cut that much later.
        QTest::newRow("two parts with sound in points, both cut")
            << QList<PartRecipe>{{3, 0, true, 2.0, 0.4}, {2.5, 10, true, 1.9, 0.3}};
    }
    void joins_like_ffmpeg() {
        QFETCH(QList<PartRecipe>, recipes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QList<brimsnap::ClipPart> parts;
        QList<Mp4JoinPart> inputs;
        double expected_s = 0;
        for (int i = 0; i < recipes.size(); ++i) {
            const PartRecipe& recipe = recipes[i];
            const QString name = brimsnap::part_file_name(i + 1);
            QVERIFY(make_part(dir.filePath(name), recipe));
            const std::optional<double> cut =
                recipe.cut_s >= 0 ? std::optional<double>(recipe.cut_s) : std::nullopt;
            const std::optional<double> audio_in =
                recipe.audio_in_s >= 0 ? std::optional<double>(recipe.audio_in_s) : std::nullopt;
            parts.append({name, cut});
            inputs.append({dir.filePath(name), cut, audio_in});
            expected_s += cut.value_or(recipe.seconds);
        }
        const QString ours = dir.filePath("ours.mp4");
        const QString theirs = dir.filePath("theirs.mp4");
        QCOMPARE(brimsnap::mp4_join(inputs, ours), QString());
        QVERIFY(ffmpeg_join(dir.path(), parts, theirs));

        QVERIFY(brimsnap::mp4_is_plain_index_first(ours));
        const QJsonObject info = probe(ours);
        const QJsonObject reference = probe(theirs);
        const double frame_s = 1.0 / 30;
        QVERIFY2(
            qAbs(info["format"]["duration"].toString().toDouble() - expected_s) <= frame_s + 0.03,
            qPrintable(info["format"]["duration"].toString()));
        QVERIFY(qAbs(stream_duration(info, "video") - stream_duration(reference, "video")) <=
                frame_s);

        const QStringList pictures = frame_sums(ours, "v");
        QVERIFY(pictures.size() > 20);
        QCOMPARE(pictures, frame_sums(theirs, "v"));
        QCOMPARE(packets(info, "video"), packets(reference, "video"));
        // Each picture at the time ffmpeg gives it.
        QCOMPARE(times(stored_packets(ours, "v")), times(stored_packets(theirs, "v")));
        const bool any_cut =
            std::any_of(recipes.begin(), recipes.end(),
                        [](const PartRecipe& recipe) { return recipe.cut_s >= 0; });
        if (recipes.first().audio) {
            // Each part's sound up to its cut, back to back. (ffmpeg's concat join stops all
            // streams when the first one reaches the cut, which loses the sound of the
            // fragment the cut falls in; it is no reference here.)
            // With an in point, the sound from it to the cut that much later, moved back by it.
            QStringList expected;
            QList<double> expected_times;
            double part_at_s = 0;
            for (int i = 0; i < recipes.size(); ++i) {
                const double in_s = inputs[i].audio_in_s.value_or(0);
                for (const Packet& packet : stored_packets(inputs[i].path, "a")) {
                    if (packet.pts_s >= in_s - 1e-6 &&
                        (!inputs[i].cut_s || packet.pts_s < *inputs[i].cut_s + in_s)) {
                        expected << packet.hash;
                        expected_times << part_at_s + packet.pts_s - in_s;
                    }
                }
                part_at_s += inputs[i].cut_s.value_or(recipes[i].seconds);
            }
            QVERIFY(expected.size() > 40);
            const QList<Packet> sound = stored_packets(ours, "a");
            QCOMPARE(hashes(sound), expected);
            for (qsizetype k = 0; k < sound.size(); ++k) {
                QVERIFY2(qAbs(sound[k].pts_s - expected_times[k]) <= 2 * 1024.0 / 44100,
                         qPrintable(QStringLiteral("sound packet %1 at %2 s, expected %3 s")
                                        .arg(k)
                                        .arg(sound[k].pts_s)
                                        .arg(expected_times[k])));
            }
            if (!any_cut) {
                QCOMPARE(times(stored_packets(ours, "a")), times(stored_packets(theirs, "a")));
            }
            const double aac_frame_s = 1024.0 / 44100;
            QVERIFY2(
                qAbs(stream_duration(info, "audio") - expected_s) <= aac_frame_s * recipes.size(),
                qPrintable(QString::number(stream_duration(info, "audio"))));
        } else {
            QCOMPARE(packets(info, "audio"), -1);
        }
    }

    // A recorder killed mid-fragment leaves a part whose whole fragments still join.
    void truncated_part_joins_its_whole_fragments() {
        QTemporaryDir dir;
        const QString first = dir.filePath("part-001.mp4");
        const QString last = dir.filePath("part-002.mp4");
        QVERIFY(make_part(first, {1.5, 0, true, 1.2}));
        QVERIFY(make_part(last, {3.5, 10, true, -1}));
        const QStringList whole_last = frame_sums(last, "v");
        const QStringList whole_first = frame_sums(first, "v").mid(0, 36);
        {
            QFile file(last);
            QVERIFY(file.resize(file.size() - 9000));
        }
        const QString ours = dir.filePath("ours.mp4");
        QCOMPARE(brimsnap::mp4_join({{first, 1.2}, {last, std::nullopt}}, ours), QString());
        QVERIFY(brimsnap::mp4_is_plain_index_first(ours));
        const QStringList pictures = frame_sums(ours, "v");
        QCOMPARE(pictures.mid(0, 36), whole_first);
        const QStringList of_last = pictures.mid(36);
        // Fragments of about a second: the last one is lost, the ones before it are whole.
        QVERIFY2(of_last.size() >= 55 && of_last.size() < whole_last.size(),
                 qPrintable(QString::number(of_last.size())));
        QCOMPARE(of_last, whole_last.mid(0, of_last.size()));
        const QJsonObject info = probe(ours);
        QVERIFY(qAbs(stream_duration(info, "audio") - stream_duration(info, "video")) <= 0.1);
        qsizetype first_sound = 0;
        for (const Packet& packet : stored_packets(first, "a")) {
            first_sound += packet.pts_s < 1.2 ? 1 : 0;
        }
        const QStringList sound = hashes(stored_packets(ours, "a"));
        const QStringList last_sound = hashes(stored_packets(last, "a"));
        QVERIFY(first_sound > 40 && sound.size() > first_sound + 80);
        QCOMPARE(sound.mid(first_sound), last_sound.mid(0, sound.size() - first_sound));
    }

    void refuses_what_it_does_not_read_data() {
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain MP4") << "plain"
                                   << "samples in its movie box";
        QTest::newRow("another picture size") << "size"
                                              << "another sample description";
        QTest::newRow("sound in one part only") << "tracks"
                                                << "another number of tracks";
        QTest::newRow("not an MP4") << "text"
                                    << "no movie box";
    }
    void refuses_what_it_does_not_read() {
        QFETCH(QString, case_name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString first = dir.filePath("part-001.mp4");
        const QString second = dir.filePath("part-002.mp4");
        QVERIFY(make_part(first, {1, 0, false, -1}));
        if (case_name == "plain") {
            QVERIFY(ffmpeg_join(dir.path(), {{"part-001.mp4", std::nullopt}}, second));
        } else if (case_name == "size") {
            QVERIFY(make_part(second, {1, 0, false, -1, -1, "176x144"}));
        } else if (case_name == "tracks") {
            QVERIFY(make_part(second, {1, 0, true, -1}));
        } else {
            QFile file(second);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        const QString ours = dir.filePath("ours.mp4");
        const QString error = brimsnap::mp4_join({{first, 0.5}, {second, std::nullopt}}, ours);
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(error.contains("part-002.mp4"));
        QVERIFY(!QFile::exists(ours));
        QCOMPARE(QDir(dir.path()).entryList({"ours*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // ClipJoin joins in-process when it can and hands the parts to ffmpeg when it can't; either
    // way the clip is a plain MP4 and the parts are gone.
    void clip_join_falls_back_to_ffmpeg_data() {
        QTest::addColumn<QString>("second_size");
        QTest::addColumn<QString>("way");
        QTest::newRow("in-process") << "160x120"
                                    << "in-process";
        QTest::newRow("parts of two sizes: ffmpeg") << "176x144"
                                                    << "ffmpeg";
    }
    void clip_join_falls_back_to_ffmpeg() {
        QFETCH(QString, second_size);
        QFETCH(QString, way);
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        const QString parts_dir = brimsnap::parts_folder(clip);
        QVERIFY(QDir().mkpath(parts_dir));
        QVERIFY(make_part(QDir(parts_dir).filePath("part-001.mp4"), {2, 0, true, -1}));
        QVERIFY(make_part(QDir(parts_dir).filePath("part-002.mp4"),
                          {1.5, 10, true, -1, -1, second_size}));
        QFile journal(QDir(parts_dir).filePath(brimsnap::JOURNAL_NAME));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(brimsnap::journal_clip_line("clip.mp4") +
                      brimsnap::journal_part_line("part-001.mp4") +
                      brimsnap::journal_cut_line("part-001.mp4", 1.5) +
                      brimsnap::journal_part_line("part-002.mp4"));
        journal.close();

        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QString("^Clip join: 2 parts in \\d+ ms \\(%1")
                                                    .arg(QRegularExpression::escape(way))));
        if (way == "ffmpeg") {
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Clip join in-process refused: .*"
                                                               "another sample description"));
        }
        brimsnap::ClipJoin join;
        QSignalSpy finished(&join, &brimsnap::ClipJoin::finished);
        QVERIFY(join.start("ffmpeg", parts_dir));
        QVERIFY(join.running());
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(finished.first().at(1).toString(), clip);
        QVERIFY(!join.running());
        QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
        QVERIFY(!QFileInfo::exists(parts_dir));
        const QStringList pictures = frame_sums(clip, "v");
        QCOMPARE(pictures.size(), 45 + 45);
    }
};

QTEST_GUILESS_MAIN(Mp4JoinTest)
#include "test_mp4_join.moc"
