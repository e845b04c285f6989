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
    // -1: none; a part held ready for a resume at this instant of its own timeline, with the
    // key frame its recorder forces on the first frame after the hold.
    double held_in_s = -1;
    // -1: as long as the picture; else where its sound track ends (0: a track without sound),
    // as a part quit before the sound input delivered leaves it.
    double sound_s = -1;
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
    if (recipe.held_in_s >= 0) {
        command << "-force_key_frames" << QString::number(recipe.held_in_s);
    }
    if (recipe.audio && recipe.sound_s >= 0) {
        command << "-af" << QString("atrim=end=%1").arg(recipe.sound_s);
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

// How many pictures of a part its cut keeps: those that end by the cut, at 30 fps.
qsizetype kept_pictures(const QString& part, double cut_s) {
    qsizetype kept = 0;
    for (const Packet& packet : stored_packets(part, "v")) {
        kept += packet.pts_s + 1.0 / 30 <= cut_s + 1e-3 ? 1 : 0;
    }
    return kept;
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

// Writes the recipes as a recording leaves them: the parts and their journal in the parts
// folder of clip.
bool make_parts(const QString& clip, const QList<PartRecipe>& recipes) {
    const QDir parts(brimsnap::parts_folder(clip));
    if (!QDir().mkpath(parts.path())) {
        return false;
    }
    QByteArray journal =
        brimsnap::journal_clip_line(QFileInfo(clip).fileName()) + brimsnap::journal_rate_line(30);
    for (qsizetype i = 0; i < recipes.size(); ++i) {
        const QString name = brimsnap::part_file_name(static_cast<int>(i + 1));
        if (!make_part(parts.filePath(name), recipes[i])) {
            return false;
        }
        journal += brimsnap::journal_part_line(name);
        if (recipes[i].held_in_s >= 0) {
            journal += brimsnap::journal_in_line(name, recipes[i].held_in_s);
        }
        if (recipes[i].audio_in_s >= 0) {
            journal += brimsnap::journal_audio_in_line(name, recipes[i].audio_in_s);
        }
        if (recipes[i].cut_s >= 0) {
            journal += brimsnap::journal_cut_line(name, recipes[i].cut_s);
        }
    }
    QFile file(parts.filePath(brimsnap::JOURNAL_NAME));
    return file.open(QIODevice::WriteOnly) && file.write(journal) == journal.size();
}

struct Joined {
    bool ok = false;
    QString clip;
    QString error;
};

// A program that counts its runs in counter, one line each, notes their arguments in
// counter.args and runs ffmpeg; with room, the room a join leaves for its index is made that
// many bytes.
QString counting_ffmpeg(const QTemporaryDir& dir, const QString& counter, int room = 0) {
    const QString wrapper = dir.filePath("ffmpeg-counting");
    QFile script(wrapper);
    if (!script.open(QIODevice::WriteOnly)) {
        return {};
    }
    QString body = QString("#!/bin/sh\necho run >>'%1'\necho \"$@\" >>'%1.args'\n").arg(counter);
    if (room > 0) {
        // Each argument goes round to the end; the one after -moov_size is replaced.
        body += QString(
                    "prev=\nfor a; do shift; [ \"$prev\" = -moov_size ] && a=%1; "
                    "set -- \"$@\" \"$a\"; prev=$a; done\n")
                    .arg(room);
    }
    body += "exec ffmpeg \"$@\"\n";
    script.write(body.toUtf8());
    script.close();
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner) ? wrapper
                                                                               : QString();
}

// Joins the parts folder of clip with ClipJoin, as at Stop.
Joined join(const QString& ffmpeg, const QString& parts_dir, const QString& clip = {}) {
    brimsnap::ClipJoin join;
    QSignalSpy finished(&join, &brimsnap::ClipJoin::finished);
    if (!join.start(ffmpeg, parts_dir, clip) || !join.running() || !finished.wait(120000)) {
        return {};
    }
    if (join.running()) {
        return {};
    }
    const auto result = finished.first().at(0).value<brimsnap::JoinResult>();
    return {result.outcome == brimsnap::JoinResult::Outcome::Joined, result.clip, result.error};
}

// Makes the first fragment of a part claim far more samples than any file holds, the way a
// crafted part would.
bool craft_sample_count(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    const QByteArray data = file.readAll();
    const qsizetype run = data.indexOf("trun", data.indexOf("moof"));
    // The box type, version and flags, then the sample count.
    return run > 0 && file.seek(run + 8) && file.write("\x7f\xff\xff\xff", 4) == 4;
}

// What ffmpeg says of the clip's timestamps as it decodes the whole of it.
QString timestamp_warnings(const QString& path) {
    QProcess process;
    process.start("ffmpeg",
                  {"-hide_banner", "-nostdin", "-v", "warning", "-i", path, "-f", "null", "-"});
    if (!process.waitForFinished(120000)) {
        return QStringLiteral("ffmpeg did not finish");
    }
    QStringList lines;
    for (const QString& line : QString::fromLocal8Bit(process.readAllStandardError()).split('\n')) {
        if (line.contains("dts", Qt::CaseInsensitive) ||
            line.contains("monoton", Qt::CaseInsensitive)) {
            lines << line;
        }
    }
    return lines.join('\n');
}

double format_duration(const QString& path) {
    const QJsonObject info = probe(path);
    return info["format"]["duration"].toString().toDouble();
}

}  // namespace

Q_DECLARE_METATYPE(QList<PartRecipe>)

// The join of recorded parts by ffmpeg, checked against the parts themselves: each part's
// pictures up to its cut at the time they had in it, its sound from its in point to its cut,
// back to back, in a plain MP4 with its index first.
class ClipJoinTest : public QObject {
    Q_OBJECT

  private slots:
    void joins_parts_data() {
        QTest::addColumn<QList<PartRecipe>>("recipes");
        QTest::newRow("one part") << QList<PartRecipe>{{2.5, 0, false, -1}};
        QTest::newRow("one part with sound, cut") << QList<PartRecipe>{{3, 0, true, 1.7}};
        QTest::newRow("two parts, the first cut")
            << QList<PartRecipe>{{2.5, 0, false, 1.5}, {2, 10, false, -1}};
        QTest::newRow("two parts with sound, the first cut")
            << QList<PartRecipe>{{2.5, 0, true, 2.25}, {2.2, 10, true, -1}};
        QTest::newRow("three parts with sound, all cut")
            << QList<PartRecipe>{{2.4, 0, true, 1.3}, {3.1, 10, true, 2.61}, {1.5, 20, true, 1.2}};
        // Paused between two frames, with sound: the next part's first frame came within a
        // frame's time of the last one kept.
        QTest::newRow("two parts with sound, paused between frames")
            << QList<PartRecipe>{{3, 0, true, 2.49, 0.1}, {3, 10, true, -1, 0.1}};
        // The parts after a pause were held ready for the resume: each starts at its in point.
        QTest::newRow("held parts with sound, cut")
            << QList<PartRecipe>{{2.5, 0, true, 2.0, 0.2},
                                 {3.5, 10, true, 3.0, 0.3, QStringLiteral("160x120"), 1.2},
                                 {3, 20, true, -1, 0.1, QStringLiteral("160x120"), 0.8}};
        QTest::newRow("held parts without sound") << QList<PartRecipe>{
            {2, 0, false, 1.5}, {3, 10, false, 2.5, -1, QStringLiteral("160x120"), 1.0}};
        // Paused before the first part's first frame came: it holds nothing for the clip.
        QTest::newRow("a first part cut at its start, with sound") << QList<PartRecipe>{
            {2, 0, true, 0.0, 0.7}, {3, 10, true, 2.0, 0.1, QStringLiteral("160x120"), 0.5}};
        // Paused soon after the first frame: the sound input had delivered nothing past the
        // part's in point, or nothing at all. Its picture's length is silent.
        QTest::newRow("a first part with an empty sound track")
            << QList<PartRecipe>{{2, 0, true, 0.3, 0.1, QStringLiteral("160x120"), -1, 0},
                                 {3, 10, true, 2.0, 0.2},
                                 {2, 20, true, -1, 0.1}};
        QTest::newRow("a first part whose sound ends before its in point") << QList<PartRecipe>{
            {2, 0, true, 0.4, 0.35, QStringLiteral("160x120"), -1, 0.3}, {2.5, 10, true, -1, 0.2}};
        QTest::newRow("a held part with an empty sound track")
            << QList<PartRecipe>{{2.5, 0, true, 2.0, 0.2},
                                 {2, 10, true, 1.2, 0.3, QStringLiteral("160x120"), 0.8, 0},
                                 {3, 20, true, -1, 0.1, QStringLiteral("160x120"), 0.5}};
        QTest::newRow("three parts, uncut")
            << QList<PartRecipe>{{1.2, 0, false, -1}, {2.1, 10, false, -1}, {1.1, 20, false, -1}};
        QTest::newRow("two parts with sound, uncut")
            << QList<PartRecipe>{{1.8, 0, true, -1}, {1.4, 10, true, -1}};
        // The sound input opens before the grab: each part's sound starts later on its own
        // timeline, and is cut that much later.
        QTest::newRow("two parts with sound in points, both cut")
            << QList<PartRecipe>{{3, 0, true, 2.0, 0.4}, {2.5, 10, true, 1.9, 0.3}};
        QTest::newRow("three parts with sound in points, the last uncut") << QList<PartRecipe>{
            {2, 0, true, 1.5, 0.25}, {2.5, 10, true, 2.1, 0.35}, {1.5, 20, true, -1, 0.1}};
    }
    void joins_parts() {
        QFETCH(QList<PartRecipe>, recipes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString clip = dir.filePath("clip.mp4");
        const QString parts_dir = brimsnap::parts_folder(clip);
        QVERIFY(make_parts(clip, recipes));
        QStringList paths;
        QStringList expected_pictures;
        QList<double> expected_picture_times;
        QStringList expected_sound;
        QList<double> expected_sound_times;
        double expected_s = 0;
        double expected_sound_s = 0;  // where the sound ends
        for (qsizetype i = 0; i < recipes.size(); ++i) {
            const PartRecipe& recipe = recipes[i];
            const QString path =
                QDir(parts_dir).filePath(brimsnap::part_file_name(static_cast<int>(i + 1)));
            paths << path;
            const bool cut = recipe.cut_s >= 0;
            const QList<Packet> pictures = stored_packets(path, "v");
            const QStringList decoded = frame_sums(path, "v");
            QCOMPARE(decoded.size(), pictures.size());
            // A held part starts at its in point, where its key frame is; a cut part keeps the
            // pictures that end by the cut, a frame before the next part.
            const double held_s = std::max(0.0, recipe.held_in_s);
            for (qsizetype k = 0; k < pictures.size(); ++k) {
                if (pictures[k].pts_s >= held_s - 1e-6 &&
                    (!cut || pictures[k].pts_s + 1.0 / 30 <= recipe.cut_s + 1e-3)) {
                    expected_pictures << decoded[k];
                    expected_picture_times << expected_s + pictures[k].pts_s - held_s;
                }
            }
            const double in_s = std::max(0.0, recipe.audio_in_s);
            if (recipe.audio) {
                for (const Packet& packet : stored_packets(path, "a")) {
                    if (packet.pts_s >= in_s + held_s - 1e-6 &&
                        (!cut || packet.pts_s < recipe.cut_s + in_s)) {
                        expected_sound << packet.hash;
                        expected_sound_times << expected_s + packet.pts_s - in_s - held_s;
                    }
                }
            }
            // An uncut part's sound ends with its file, which its in point moves back.
            const double length_s = (cut ? recipe.cut_s : format_duration(path)) - held_s;
            expected_sound_s = expected_s + (cut ? length_s : length_s - in_s);
            expected_s += length_s;
        }

        const Joined joined = join("ffmpeg", parts_dir);
        QVERIFY2(joined.ok, qPrintable(joined.error));
        QCOMPARE(joined.clip, clip);
        QVERIFY(!QFileInfo::exists(parts_dir));
        QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
        QCOMPARE(timestamp_warnings(clip), QString());
        const QJsonObject info = probe(clip);
        const double frame_s = 1.0 / 30;
        QVERIFY2(
            qAbs(info["format"]["duration"].toString().toDouble() - expected_s) <= frame_s + 0.03,
            qPrintable(info["format"]["duration"].toString()));
        QVERIFY2(qAbs(stream_duration(info, "video") - expected_s) <= frame_s,
                 qPrintable(QString::number(stream_duration(info, "video"))));

        // Each part's pictures up to its cut, each at the time it had in its part.
        const QStringList pictures = frame_sums(clip, "v");
        QVERIFY(pictures.size() > 20);
        QCOMPARE(pictures, expected_pictures);
        QCOMPARE(packets(info, "video"), expected_pictures.size());
        const QList<double> picture_times = times(stored_packets(clip, "v"));
        QCOMPARE(picture_times.size(), expected_picture_times.size());
        for (qsizetype k = 0; k < picture_times.size(); ++k) {
            QVERIFY2(qAbs(picture_times[k] - expected_picture_times[k]) <= 0.002,
                     qPrintable(QStringLiteral("picture %1 at %2 s, expected %3 s")
                                    .arg(k)
                                    .arg(picture_times[k])
                                    .arg(expected_picture_times[k])));
        }
        if (recipes.first().audio) {
            // Each part's sound from its in point up to its cut that much later, moved back by
            // the in point, back to back.
            QVERIFY(expected_sound.size() > 40);
            const QList<Packet> sound = stored_packets(clip, "a");
            QCOMPARE(hashes(sound), expected_sound);
            for (qsizetype k = 0; k < sound.size(); ++k) {
                QVERIFY2(qAbs(sound[k].pts_s - expected_sound_times[k]) <= 2 * 1024.0 / 44100,
                         qPrintable(QStringLiteral("sound packet %1 at %2 s, expected %3 s")
                                        .arg(k)
                                        .arg(sound[k].pts_s)
                                        .arg(expected_sound_times[k])));
            }
            // A stream's duration runs from its first packet, which soundless parts before it
            // delay.
            const double aac_frame_s = 1024.0 / 44100;
            const double sound_end_s = sound.first().pts_s + stream_duration(info, "audio");
            QVERIFY2(qAbs(sound_end_s - expected_sound_s) <= aac_frame_s * recipes.size(),
                     qPrintable(QString::number(sound_end_s)));
        } else {
            QCOMPARE(packets(info, "audio"), -1);
        }
    }

    // At most two ffmpeg runs, whatever the number of parts: one that cuts every part's sound,
    // one that joins; without sound only the join.
    void runs_ffmpeg_at_most_twice_data() {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("runs");
        QTest::newRow("with sound") << true << 2;
        QTest::newRow("without sound") << false << 1;
    }
    void runs_ffmpeg_at_most_twice() {
        QFETCH(bool, audio);
        QFETCH(int, runs);
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(make_parts(clip, {{1, 0, audio, 0.6, audio ? 0.2 : -1},
                                  {1, 5, audio, 0.7, audio ? 0.1 : -1},
                                  {1, 10, audio, -1, audio ? 0.3 : -1}}));
        // Every run of the program through one wrapper that counts them.
        const QString counter = dir.filePath("runs.log");
        const QString wrapper = counting_ffmpeg(dir, counter);
        QVERIFY(!wrapper.isEmpty());
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression(QString("^Clip join: 3 parts in \\d+ ms \\(%1 "
                                                        "ffmpeg runs\\)$")
                                                    .arg(runs)));
        const QDir parts(brimsnap::parts_folder(clip));
        const qsizetype expected = kept_pictures(parts.filePath("part-001.mp4"), 0.6) +
                                   kept_pictures(parts.filePath("part-002.mp4"), 0.7) + 30;
        const Joined joined = join(wrapper, parts.path());
        QVERIFY2(joined.ok, qPrintable(joined.error));
        QFile log(counter);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("run"), runs);
        QVERIFY(expected >= 17 + 20 + 30);
        QCOMPARE(frame_sums(clip, "v").size(), expected);
    }

    // The index goes into room left for it at the front, so the clip is written once. Should
    // the room be short (here the wrapper makes it so) the join runs once more and moves the
    // index forward at the end: the clip is whole either way.
    void short_index_room_joins_once_more_data() {
        QTest::addColumn<bool>("short_room");
        QTest::addColumn<int>("runs");
        QTest::newRow("room enough") << false << 2;
        QTest::newRow("room short") << true << 3;
    }
    void short_index_room_joins_once_more() {
        QFETCH(bool, short_room);
        QFETCH(int, runs);
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(make_parts(clip, {{2, 0, true, 1.2, 0.2}, {2, 5, true, -1, 0.1}}));
        const QString counter = dir.filePath("runs.log");
        const QString wrapper = counting_ffmpeg(dir, counter, short_room ? 64 : 0);
        QVERIFY(!wrapper.isEmpty());
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QString("^Clip join: 2 parts in \\d+ "
                                                                   "ms \\(%1 ffmpeg runs\\)$")
                                                               .arg(runs)));
        const QDir parts(brimsnap::parts_folder(clip));
        const qsizetype expected = kept_pictures(parts.filePath("part-001.mp4"), 1.2) + 60;
        const Joined joined = join(wrapper, parts.path());
        QVERIFY2(joined.ok, qPrintable(joined.error));
        QFile log(counter);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("run"), runs);
        QFile args(counter + ".args");
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QByteArray logged = args.readAll();
        QVERIFY(logged.contains("-moov_size"));
        QCOMPARE(logged.contains("+faststart"), short_room);
        QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
        QCOMPARE(frame_sums(clip, "v").size(), expected);
        QVERIFY(!frame_sums(clip, "a").isEmpty());
    }

    // Parts that differ in their picture size still join, each picture kept as it is.
    void joins_parts_of_two_sizes() {
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        PartRecipe second{1.5, 10, true, -1, 0.1};
        second.size = QStringLiteral("176x144");
        QVERIFY(make_parts(clip, {{2, 0, true, 1.5, 0.1}, second}));
        const qsizetype first =
            kept_pictures(QDir(brimsnap::parts_folder(clip)).filePath("part-001.mp4"), 1.5);
        QVERIFY(first >= 44);
        const Joined joined = join("ffmpeg", brimsnap::parts_folder(clip));
        QVERIFY2(joined.ok, qPrintable(joined.error));
        QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
        QVERIFY(!QFileInfo::exists(brimsnap::parts_folder(clip)));
        QCOMPARE(frame_sums(clip, "v").size(), first + 45);
    }

    // A recorder killed mid-fragment leaves a part whose whole fragments still join.
    void truncated_part_joins_its_whole_fragments() {
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(make_parts(clip, {{1.5, 0, true, 1.2}, {3.5, 10, true, -1}}));
        const QDir parts(brimsnap::parts_folder(clip));
        const QString first = parts.filePath("part-001.mp4");
        const QString last = parts.filePath("part-002.mp4");
        const QStringList whole_last = frame_sums(last, "v");
        const qsizetype kept = kept_pictures(first, 1.2);
        QVERIFY(kept >= 35);
        const QStringList whole_first = frame_sums(first, "v").mid(0, kept);
        const QList<Packet> first_sound_packets = stored_packets(first, "a");
        const QStringList last_sound = hashes(stored_packets(last, "a"));
        {
            QFile file(last);
            QVERIFY(file.resize(file.size() - 9000));
        }
        const Joined joined = join("ffmpeg", parts.path());
        QVERIFY2(joined.ok, qPrintable(joined.error));
        QVERIFY(brimsnap::mp4_is_plain_index_first(clip));
        QCOMPARE(timestamp_warnings(clip), QString());
        const QStringList pictures = frame_sums(clip, "v");
        QCOMPARE(pictures.mid(0, kept), whole_first);
        const QStringList of_last = pictures.mid(kept);
        // Fragments of about a second: what the cut left of the last one is lost, the ones
        // before it are whole.
        QVERIFY2(of_last.size() >= 55 && of_last.size() < whole_last.size(),
                 qPrintable(QString::number(of_last.size())));
        QCOMPARE(of_last, whole_last.mid(0, of_last.size()));
        const QJsonObject info = probe(clip);
        QVERIFY(qAbs(stream_duration(info, "audio") - stream_duration(info, "video")) <= 0.1);
        qsizetype first_sound = 0;
        for (const Packet& packet : first_sound_packets) {
            first_sound += packet.pts_s < 1.2 ? 1 : 0;
        }
        const QStringList sound = hashes(stored_packets(clip, "a"));
        QVERIFY(first_sound > 40 && sound.size() > first_sound + 80);
        QCOMPARE(sound.mid(first_sound), last_sound.mid(0, sound.size() - first_sound));
    }

    // A join that can't be made leaves the parts as they were recorded and says why.
    void failed_join_keeps_the_parts_data() {
        QTest::addColumn<QString>("case_name");
        QTest::newRow("the clip's folder is gone") << "no folder";
        QTest::newRow("a crafted part claims more samples than there can be") << "crafted";
    }
    void failed_join_keeps_the_parts() {
        QFETCH(QString, case_name);
        QTemporaryDir dir;
        const QString clip = dir.filePath("clip.mp4");
        QVERIFY(make_parts(clip, {{1, 0, true, 0.5, 0.1}, {1, 10, true, -1, 0.2}}));
        const QDir parts(brimsnap::parts_folder(clip));
        QString target = clip;
        if (case_name == "no folder") {
            target = dir.filePath("gone/clip.mp4");
        } else {
            QVERIFY(craft_sample_count(parts.filePath("part-002.mp4")));
        }
        const QStringList before = parts.entryList(QDir::Files, QDir::Name);
        const Joined joined = join("ffmpeg", parts.path(), target);
        QVERIFY(!joined.ok);
        QVERIFY(!joined.error.isEmpty());
        QCOMPARE(parts.entryList(QDir::Files, QDir::Name), before);
        QVERIFY(!QFileInfo(target).exists() || QFileInfo(target).size() == 0);
    }
};

QTEST_GUILESS_MAIN(ClipJoinTest)
#include "test_clip_join.moc"
