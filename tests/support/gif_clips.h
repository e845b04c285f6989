#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace brimsnap::testing {

// The GIF tests' clips, made by the real ffmpeg at 25 fps in H.264: a generated test picture
// (320x240), or a flat "screen" (640x360) where a box moves and a bar grows.
enum class ClipKind { TestPicture, Screen };

inline bool make_gif_clip(const QString& path, ClipKind kind, double seconds) {
    const QString source =
        kind == ClipKind::Screen
            ? QStringLiteral(
                  "color=c=0xf2f2f2:size=640x360:rate=25:duration=%1,"
                  "drawbox=x=40:y=30:w=300:h=200:color=0x3060c0:t=fill[desk];"
                  "color=c=black:size=60x40:rate=25[box];"
                  "[desk][box]overlay=x='mod(t*160,560)':y=260:shortest=1")
                  .arg(seconds)
            : QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds);
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  {"-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264", "-pix_fmt",
                   "yuv420p", "-preset", "ultrafast", path});
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Both clips, `seconds` long, in a folder that lives as long as this.
class GifTestClips {
  public:
    bool make(double seconds) {
        test_picture_ = dir_.filePath(QStringLiteral("test-clip.mp4"));
        screen_ = dir_.filePath(QStringLiteral("screen-clip.mp4"));
        return dir_.isValid() && make_gif_clip(test_picture_, ClipKind::TestPicture, seconds) &&
               make_gif_clip(screen_, ClipKind::Screen, seconds);
    }
    const QString& test_picture() const { return test_picture_; }
    const QString& screen() const { return screen_; }
    const QString& of(ClipKind kind) const {
        return kind == ClipKind::Screen ? screen_ : test_picture_;
    }

  private:
    QTemporaryDir dir_;
    QString test_picture_;
    QString screen_;
};

// ffprobe's view of a file's first video stream, its frames counted; empty when it can't tell.
inline QJsonObject probe_video_stream(const QString& path) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                  {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                   "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                   "json", path});
    process.waitForFinished(120000);
    const QJsonArray streams = QJsonDocument::fromJson(process.readAllStandardOutput())
                                   .object()
                                   .value(QStringLiteral("streams"))
                                   .toArray();
    return streams.isEmpty() ? QJsonObject() : streams.first().toObject();
}

// The local colour tables in a GIF's image descriptors, counted by walking its blocks; -1 for a
// file that is no GIF or ends inside a block.
inline int local_color_tables(const QByteArray& gif) {
    if (!gif.startsWith("GIF8") || gif.size() < 13) {
        return -1;
    }
    const auto byte = [&gif](qsizetype at) { return static_cast<quint8>(gif.at(at)); };
    const auto table_bytes = [](quint8 packed) { return 3 * (qsizetype(2) << (packed & 7)); };
    qsizetype at = 13 + ((byte(10) & 0x80) != 0 ? table_bytes(byte(10)) : 0);
    // Data sub-blocks up to their zero-length end.
    const auto skip_sub_blocks = [&] {
        while (at < gif.size() && byte(at) != 0) {
            at += 1 + byte(at);
        }
        ++at;
    };
    int tables = 0;
    while (at < gif.size()) {
        const quint8 kind = byte(at);
        if (kind == 0x3B) {
            return tables;
        }
        if (kind == 0x21) {
            at += 2;
            skip_sub_blocks();
        } else if (kind == 0x2C && at + 10 < gif.size()) {
            const quint8 packed = byte(at + 9);
            at += 10;
            if ((packed & 0x80) != 0) {
                ++tables;
                at += table_bytes(packed);
            }
            ++at;  // LZW minimum code size
            skip_sub_blocks();
        } else {
            return -1;
        }
    }
    return -1;
}

}  // namespace brimsnap::testing
