#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "recording/clip_check.h"

using namespace brimsnap;

namespace {

// A part as the recorder writes it (H.264 without B-frames, in fragments of about a second) from
// the given inputs and options.
bool make_recorded_part(const QString& path, const QStringList& inputs) {
    QProcess make;
    make.start(QStandardPaths::findExecutable("ffmpeg"),
               QStringList{"-v", "error"} + inputs +
                   QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-movflags",
                               "+frag_keyframe+empty_moov+default_base_moof", "-frag_duration",
                               "1000000", "-f", "mp4", path});
    return make.waitForFinished(60000) && make.exitCode() == 0;
}

QByteArray box(const char* type, const QByteArray& contents) {
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(8 + contents.size()), header.data());
    return header + QByteArray(type, 4) + contents;
}

QByteArray large_box(const char* type, const QByteArray& contents) {
    QByteArray header(16, '\0');
    qToBigEndian<quint32>(1, header.data());
    memcpy(header.data() + 4, type, 4);
    qToBigEndian<quint64>(static_cast<quint64>(16 + contents.size()), header.data() + 8);
    return header + contents;
}

// Cuts a fragmented file inside its last fragment's data, as a killed recorder leaves it; what
// it held before, or nothing when it can't.
QByteArray cut_in_last_fragment(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    return file.resize(bytes.lastIndexOf("mdat") + 40) ? bytes : QByteArray();
}

}  // namespace

class TestClipCheck : public QObject {
    Q_OBJECT

  private slots:
    void structures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("has_track");
        QTest::addColumn<bool>("plain_index_first");
        const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')) + box("trak", {}));
        QTest::newRow("ftyp, mdat, moov with a track")
            << box("ftyp", "isom") + box("mdat", QByteArray(500, 'x')) + moov << true << false;
        QTest::newRow("64-bit mdat size")
            << large_box("mdat", QByteArray(64, 'x')) + moov << true << false;
        QTest::newRow("last box runs to the end")
            << moov + QByteArray::fromHex("00000000") + "free" + QByteArray(20, 'x') << true
            << true;
        QTest::newRow("moov without a track")
            << box("ftyp", "isom") + box("moov", box("mvhd", QByteArray(100, '\0'))) << false
            << false;
        QTest::newRow("no moov: the recorder never finished")
            << box("ftyp", "isom") + box("mdat", QByteArray(500, 'x')) << false << false;
        QTest::newRow("mdat claims more than the file holds")
            << box("ftyp", "isom") + box("mdat", QByteArray(500, 'x')).left(300) + moov << false
            << false;
        QTest::newRow("box smaller than its header")
            << QByteArray::fromHex("00000004") + "moov" + box("trak", {}) << false << false;
        QTest::newRow("index first")
            << box("ftyp", "isom") + moov + box("mdat", QByteArray(500, 'x')) << true << true;
        const QByteArray fragmented_moov =
            box("moov", box("mvhd", QByteArray(100, '\0')) + box("trak", {}) + box("mvex", {}));
        const QByteArray fragment =
            box("moof", box("mfhd", QByteArray(8, '\0'))) + box("mdat", QByteArray(200, 'x'));
        QTest::newRow("fragmented, two fragments")
            << box("ftyp", "isom") + fragmented_moov + fragment + fragment << true << false;
        QTest::newRow("fragmented, the last fragment cut short by a kill")
            << box("ftyp", "isom") + fragmented_moov + fragment + fragment.left(100) << true
            << false;
        QTest::newRow("fragmented, no fragment yet")
            << box("ftyp", "isom") + fragmented_moov << false << false;
        QTest::newRow("text") << QByteArray("fake clip\n") << false << false;
        QTest::newRow("empty") << QByteArray() << false << false;
    }
    void structures() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, has_track);
        QFETCH(bool, plain_index_first);
        QTemporaryDir tmp;
        QFile file(tmp.filePath("clip.mp4"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(mp4_has_track(file.fileName()), has_track);
        QCOMPARE(mp4_is_plain_index_first(file.fileName()), plain_index_first);
    }

    void real_clips() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg must be installed");
        QTemporaryDir tmp;
        const QString clip = tmp.filePath("clip.mp4");
        QProcess make;
        make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                            "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", clip});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        QVERIFY(mp4_has_track(clip));
        // Cut before ffmpeg's closing movie box, as a killed recorder leaves it.
        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qsizetype moov = bytes.lastIndexOf("moov");
        QVERIFY(moov > 4);
        QVERIFY(file.resize(moov - 4));
        file.close();
        QVERIFY(!mp4_has_track(clip));
        QVERIFY(!mp4_has_track(tmp.filePath("missing.mp4")));
    }

    // The forms a recording takes on its way: fragmented parts, playable however far they got,
    // and the plain clip with its index first that the join makes of them.
    void recording_forms() {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg must be installed");
        QTemporaryDir tmp;
        const QString part = tmp.filePath("part.mp4");
        QVERIFY(make_recorded_part(
            part, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "3"}));
        Mp4Layout layout = mp4_layout(part);
        QVERIFY(layout.fragmented);
        QVERIFY(layout.fragments >= 2);
        QVERIFY(mp4_has_track(part));
        QVERIFY(!layout.has_sound);
        QCOMPARE(layout.fragment_samples, 30);  // 3 s at 10 fps, every one in a fragment's run
        QVERIFY(!mp4_is_plain_index_first(part));
        // Cut in its last fragment, as a killed recorder leaves it: the rest still plays.
        const QByteArray bytes = cut_in_last_fragment(part);
        QVERIFY(!bytes.isEmpty());
        layout = mp4_layout(part);
        QVERIFY(layout.truncated);
        QVERIFY(mp4_has_track(part));
        // Read up to the last whole fragment: the one cut short goes with its header.
        QCOMPARE(layout.whole_bytes, bytes.lastIndexOf("moof") - 4);

        // The part copied as the join copies it, with the muxer options given.
        const auto copied = [&](const QString& name, const QStringList& options) {
            const QString out = tmp.filePath(name);
            QProcess copy;
            copy.start(ffmpeg, QStringList{"-v", "error", "-i", part, "-c", "copy"} + options +
                                   QStringList{out});
            return copy.waitForFinished(60000) && copy.exitCode() == 0 ? out : QString();
        };
        const QString plain = copied("plain.mp4", {"-movflags", "+faststart"});
        QVERIFY(!plain.isEmpty());
        QVERIFY(mp4_is_plain_index_first(plain));
        layout = mp4_layout(plain);
        QVERIFY(layout.index_first && !layout.fragmented && layout.fragments == 0);
        // The index written into room left for it at the front: a free box between it and the
        // samples, and still index first.
        const QString roomy = copied("roomy.mp4", {"-moov_size", "100000"});
        QVERIFY(!roomy.isEmpty());
        QVERIFY(mp4_is_plain_index_first(roomy));
        const QString at_end = copied("at_end.mp4", {});
        QVERIFY(!at_end.isEmpty());
        QVERIFY(mp4_has_track(at_end));
        QVERIFY(!mp4_is_plain_index_first(at_end));
    }

    // Where a fragmented part's sound ends, read from its fragments, is where ffprobe says
    // its last sound packet ends; a track without sound, as a part quit before the sound
    // input delivered leaves it, ends at 0. A fragment cut short does not count.
    void sound_end_data() {
        QTest::addColumn<double>("sound_s");
        QTest::newRow("as long as the picture") << 2.5;
        QTest::newRow("shorter than the picture") << 0.7;
        QTest::newRow("no sound") << 0.0;
    }
    void sound_end() {
        QFETCH(double, sound_s);
        QTemporaryDir tmp;
        const QString part = tmp.filePath("part.mp4");
        QVERIFY(make_recorded_part(
            part, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                   "sine=frequency=500:sample_rate=48000", "-t", "2.5", "-af",
                   QString("atrim=end=%1").arg(sound_s), "-c:a", "aac"}));
        QProcess probe;
        probe.start(QStandardPaths::findExecutable("ffprobe"),
                    {"-v", "error", "-select_streams", "a", "-show_entries",
                     "packet=pts_time,duration_time", "-of", "csv=p=0", part});
        QVERIFY(probe.waitForFinished(60000) && probe.exitCode() == 0);
        double probed_end = 0.0;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.trimmed().split(',');
            if (fields.size() == 2) {
                probed_end = std::max(probed_end, fields[0].toDouble() + fields[1].toDouble());
            }
        }
        QVERIFY(sound_s == 0.0 || probed_end > sound_s - 0.05);
        Mp4Layout layout = mp4_layout(part);
        QVERIFY(layout.has_sound);
        // Within an AAC frame: ffprobe shows the packets moved by the encoder's priming.
        QVERIFY2(qAbs(layout.sound_s - probed_end) <= 1024.0 / 48000,
                 qPrintable(QString("%1 s, ffprobe %2 s").arg(layout.sound_s).arg(probed_end)));
        if (sound_s < 1.0) {
            return;
        }
        // Cut inside its last fragment: the sound up to the fragment before.
        const QByteArray bytes = cut_in_last_fragment(part);
        QVERIFY(!bytes.isEmpty());
        layout = mp4_layout(part);
        QVERIFY(layout.truncated);
        QVERIFY2(layout.sound_s > 0.5 && layout.sound_s < probed_end - 0.1,
                 qPrintable(QString::number(layout.sound_s)));
    }
};

QTEST_GUILESS_MAIN(TestClipCheck)
#include "test_clip_check.moc"
