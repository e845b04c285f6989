#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "recording/clip_check.h"

using namespace brimsnap;

namespace {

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

}  // namespace

class TestClipCheck : public QObject {
    Q_OBJECT

  private slots:
    void structures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("has_track");
        const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')) + box("trak", {}));
        QTest::newRow("ftyp, mdat, moov with a track")
            << box("ftyp", "isom") + box("mdat", QByteArray(500, 'x')) + moov << true;
        QTest::newRow("64-bit mdat size") << large_box("mdat", QByteArray(64, 'x')) + moov << true;
        QTest::newRow("last box runs to the end")
            << moov + QByteArray::fromHex("00000000") + "free" + QByteArray(20, 'x') << true;
        QTest::newRow("moov without a track")
            << box("ftyp", "isom") + box("moov", box("mvhd", QByteArray(100, '\0'))) << false;
        QTest::newRow("no moov: the recorder never finished")
            << box("ftyp", "isom") + box("mdat", QByteArray(500, 'x')) << false;
        QTest::newRow("mdat claims more than the file holds")
            << box("ftyp", "isom") + box("mdat", QByteArray(500, 'x')).left(300) + moov << false;
        QTest::newRow("box smaller than its header")
            << QByteArray::fromHex("00000004") + "moov" + box("trak", {}) << false;
        QTest::newRow("text") << QByteArray("fake clip\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void structures() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, has_track);
        QTemporaryDir tmp;
        QFile file(tmp.filePath("clip.mp4"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(mp4_has_track(file.fileName()), has_track);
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
};

QTEST_GUILESS_MAIN(TestClipCheck)
#include "test_clip_check.moc"
