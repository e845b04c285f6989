#include <QRegularExpression>
#include <QtTest>

#include "base/helpers.h"
#include "gif/gif_command.h"

using namespace brimsnap;

Q_DECLARE_METATYPE(brimsnap::RawGifSettings)

namespace {

const QString TAIL = QStringLiteral(
    ",split[a][b];[a]palettegen=max_colors=96:stats_mode=diff[p];"
    "[b][p]paletteuse=dither=bayer:bayer_scale=5");

QString graph_of(const RawGifSettings& raw) {
    return gif_filter_graph(bound_gif_settings(raw));
}

}  // namespace

class TestGifCommand : public QObject {
    Q_OBJECT

  private slots:
    void initial_settings_give_the_example_graph() {
        QCOMPARE(graph_of(RawGifSettings{}),
                 QStringLiteral("[0:v]trim=start=0.00:duration=4.00,setpts=PTS-STARTPTS,fps=20.000,"
                                "scale=480:-1:flags=lanczos,eq=saturation=1.00,split[a][b];"
                                "[a]palettegen=max_colors=96:stats_mode=diff[p];"
                                "[b][p]paletteuse=dither=bayer:bayer_scale=5"));
    }

    void frame_delay_sets_the_rate_data() {
        QTest::addColumn<qint64>("frame_ms");
        QTest::addColumn<QString>("fps");
        QTest::addColumn<qint64>("bounded_ms");
        QTest::newRow("20 ms") << qint64(20) << "fps=50.000" << qint64(20);
        QTest::newRow("30 ms") << qint64(30) << "fps=33.333" << qint64(30);
        QTest::newRow("200 ms") << qint64(200) << "fps=5.000" << qint64(200);
        QTest::newRow("15 ms capped at 50 fps") << qint64(15) << "fps=50.000" << qint64(15);
        QTest::newRow("3 ms raised to 10 ms") << qint64(3) << "fps=50.000" << qint64(10);
        QTest::newRow("negative") << qint64(-40) << "fps=50.000" << qint64(10);
        QTest::newRow("5 s floored at 1 fps") << qint64(5000) << "fps=1.000" << qint64(5000);
        QTest::newRow("1 s") << qint64(1000) << "fps=1.000" << qint64(1000);
        QTest::newRow("70 ms") << qint64(70) << "fps=14.286" << qint64(70);
    }
    void frame_delay_sets_the_rate() {
        QFETCH(qint64, frame_ms);
        QFETCH(QString, fps);
        QFETCH(qint64, bounded_ms);
        RawGifSettings raw;
        raw.frame_ms = frame_ms;
        QCOMPARE(bound_gif_settings(raw).frame_ms, bounded_ms);
        const QString graph = graph_of(raw);
        QVERIFY2(graph.contains(QStringLiteral("setpts=PTS-STARTPTS,") + fps + QLatin1Char(',')),
                 qPrintable(graph));
    }

    void fades_data() {
        QTest::addColumn<double>("fade_in");
        QTest::addColumn<double>("fade_out");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("none") << 0.0 << 0.0 << 4.0 << QStringList{};
        QTest::newRow("fade-out 3 s on a 1 s clip")
            << 0.0 << 3.0 << 1.0 << QStringList{"fade=t=out:st=0.05:d=0.95"};
        QTest::newRow("fade-out on a 0.05 s clip") << 0.0 << 3.0 << 0.05 << QStringList{};
        QTest::newRow("fade-out on a 0.03 s clip") << 0.0 << 3.0 << 0.03 << QStringList{};
        QTest::newRow("fade-out shorter than the clip")
            << 0.0 << 1.5 << 4.0 << QStringList{"fade=t=out:st=2.50:d=1.50"};
        QTest::newRow("fade-in longer than the clip")
            << 6.0 << 0.0 << 1.0 << QStringList{"fade=t=in:st=0:d=6.00"};
        QTest::newRow("both, in first")
            << 0.5 << 0.75 << 3.0
            << QStringList{"fade=t=in:st=0:d=0.50", "fade=t=out:st=2.25:d=0.75"};
        // 1.15 - 0.05 is 1.0999999999999999 in binary: it still reads 1.10.
        QTest::newRow("float error in D - 0.05")
            << 0.0 << 9.0 << 1.15 << QStringList{"fade=t=out:st=0.05:d=1.10"};
    }
    void fades() {
        QFETCH(double, fade_in);
        QFETCH(double, fade_out);
        QFETCH(double, duration);
        QFETCH(QStringList, filters);
        QCOMPARE(gif_fade_filters(fade_in, fade_out, duration), filters);
    }

    void fades_appear_in_the_graph_after_saturation() {
        const RawGifSettings raw{.trim_duration = 1.0, .fade_in = 0.4, .fade_out = 3.0};
        QCOMPARE(graph_of(raw),
                 QStringLiteral("[0:v]trim=start=0.00:duration=1.00,setpts=PTS-STARTPTS,"
                                "fps=20.000,scale=480:-1:flags=lanczos,eq=saturation=1.00,"
                                "fade=t=in:st=0:d=0.40,fade=t=out:st=0.05:d=0.95") +
                     TAIL);
    }

    void a_trim_under_the_minimum_is_raised_before_the_fade() {
        // A 0.05 s length is raised to 0.1 s, which leaves room for a 0.05 s fade-out.
        const RawGifSettings raw{.trim_duration = 0.05, .fade_out = 3.0};
        const GifSettings settings = bound_gif_settings(raw);
        QCOMPARE(settings.duration, 0.1);
        QVERIFY(gif_filter_graph(settings).contains(QStringLiteral("duration=0.10,")));
        QVERIFY(gif_filter_graph(settings).contains(QStringLiteral(",fade=t=out:st=0.05:d=0.05,")));
    }

    void bounding_data() {
        QTest::addColumn<RawGifSettings>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("start below 0") << RawGifSettings{.trim_start = -3.0} << "trim=start=0.00:";
        QTest::newRow("start past the end used as set")
            << RawGifSettings{.trim_start = 1234.5} << "trim=start=1234.50:";
        QTest::newRow("start rounds to nearest")
            << RawGifSettings{.trim_start = 2.346} << "trim=start=2.35:";
        QTest::newRow("duration 0") << RawGifSettings{.trim_duration = 0.0} << ":duration=0.10,";
        QTest::newRow("duration negative")
            << RawGifSettings{.trim_duration = -2.0} << ":duration=0.10,";
        QTest::newRow("duration 12.5")
            << RawGifSettings{.trim_duration = 12.5} << ":duration=12.50,";
        QTest::newRow("width 50") << RawGifSettings{.gif_width = 50} << "scale=120:-1:";
        QTest::newRow("width 120") << RawGifSettings{.gif_width = 120} << "scale=120:-1:";
        QTest::newRow("width 1920") << RawGifSettings{.gif_width = 1920} << "scale=1920:-1:";
        QTest::newRow("colours 2") << RawGifSettings{.gif_colors = 2} << "max_colors=8:";
        QTest::newRow("colours 300") << RawGifSettings{.gif_colors = 300} << "max_colors=256:";
        QTest::newRow("colours 200") << RawGifSettings{.gif_colors = 200} << "max_colors=200:";
        QTest::newRow("saturation 0")
            << RawGifSettings{.gif_saturation = 0.0} << "eq=saturation=0.20,";
        QTest::newRow("saturation 5")
            << RawGifSettings{.gif_saturation = 5.0} << "eq=saturation=2.20,";
        QTest::newRow("saturation 1.376")
            << RawGifSettings{.gif_saturation = 1.376} << "eq=saturation=1.38,";
        QTest::newRow("saturation 0.994")
            << RawGifSettings{.gif_saturation = 0.994} << "eq=saturation=0.99,";
        QTest::newRow("fade-in negative")
            << RawGifSettings{.fade_in = -1.0} << "eq=saturation=1.00,split";
        QTest::newRow("fade-out negative")
            << RawGifSettings{.fade_out = -1.0} << "eq=saturation=1.00,split";
    }
    void bounding() {
        QFETCH(RawGifSettings, raw);
        QFETCH(QString, expected);
        const QString graph = graph_of(raw);
        QVERIFY2(graph.contains(expected), qPrintable(graph));
    }

    void bounded_values() {
        const RawGifSettings raw{.trim_start = -1.0,
                                 .trim_duration = 0.01,
                                 .frame_ms = 1,
                                 .gif_width = -5,
                                 .gif_colors = 1000,
                                 .gif_saturation = -1.0,
                                 .fade_in = -0.5,
                                 .fade_out = -0.5,
                                 .loop_forever = false};
        const GifSettings s = bound_gif_settings(raw);
        QCOMPARE(s.start, 0.0);
        QCOMPARE(s.duration, 0.1);
        QCOMPARE(s.frame_ms, qint64(10));
        QCOMPARE(s.rate, 50.0);
        QCOMPARE(s.width, qint64(120));
        QCOMPARE(s.colors, qint64(256));
        QCOMPARE(s.saturation, 0.2);
        QCOMPARE(s.fade_in, 0.0);
        QCOMPARE(s.fade_out, 0.0);
        QCOMPARE(s.loop, -1);
    }

    void command_data() {
        QTest::addColumn<bool>("loop_forever");
        QTest::addColumn<QString>("loop");
        QTest::newRow("loop forever") << true << "0";
        QTest::newRow("loop cleared") << false << "-1";
    }
    void command() {
        QFETCH(bool, loop_forever);
        QFETCH(QString, loop);
        RawGifSettings raw;
        raw.loop_forever = loop_forever;
        const GifSettings settings = bound_gif_settings(raw);
        QCOMPARE(gif_export_command("/opt/ff/ffmpeg", "/clips/in put.mp4", settings,
                                    "/gifs/out-20250101-120000.gif"),
                 (QStringList{"/opt/ff/ffmpeg", "-hide_banner", "-y", "-i", "/clips/in put.mp4",
                              "-filter_complex", gif_filter_graph(settings), "-loop", loop,
                              "/gifs/out-20250101-120000.gif"}));
    }

    void two_run_graphs_data() {
        QTest::addColumn<RawGifSettings>("raw");
        QTest::addColumn<QString>("trim");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("colors");
        QTest::newRow("initial settings")
            << RawGifSettings{} << "trim=start=0.00:duration=4.00,"
            << "setpts=PTS-STARTPTS,fps=20.000,scale=480:-1:flags=lanczos,eq=saturation=1.00"
            << "96";
        const RawGifSettings faded{.trim_start = 1.255,
                                   .trim_duration = 2.0,
                                   .frame_ms = 30,
                                   .gif_width = 200,
                                   .gif_colors = 300,
                                   .gif_saturation = 1.3,
                                   .fade_in = 0.5,
                                   .fade_out = 3.0};
        QTest::newRow("bounded, with fades")
            << faded << "trim=start=1.25:duration=2.00,"
            << "setpts=PTS-STARTPTS,fps=33.333,scale=200:-1:flags=lanczos,eq=saturation=1.30,"
               "fade=t=in:st=0:d=0.50,fade=t=out:st=0.05:d=1.95"
            << "256";
    }
    // The two runs cut at the input, so their graphs have no trim; the one-pass graph keeps it.
    void two_run_graphs() {
        QFETCH(RawGifSettings, raw);
        QFETCH(QString, trim);
        QFETCH(QString, frames);
        QFETCH(QString, colors);
        const GifSettings settings = bound_gif_settings(raw);
        QCOMPARE(gif_palette_graph(settings),
                 "[0:v]" + frames + ",split[a][frames];[a]palettegen=max_colors=" + colors +
                     ":stats_mode=diff[p];color=c=black:s=16x16:r=1:d=1[lead];"
                     "[lead][p]concat=n=2:v=1:a=0[palette]");
        QCOMPARE(gif_paletteuse_graph(settings),
                 "[0:v]" + frames + "[frames];[frames][1:v]paletteuse=dither=bayer:bayer_scale=5");
        QVERIFY(gif_filter_graph(settings).startsWith("[0:v]" + trim + frames + ",split[a][b];"));
    }

    void screen_content_changes_only_paletteuse_data() {
        QTest::addColumn<bool>("screen");
        QTest::addColumn<QString>("paletteuse");
        QTest::newRow("default") << false << "paletteuse=dither=bayer:bayer_scale=5";
        QTest::newRow("screen content") << true << "paletteuse=dither=none:diff_mode=rectangle";
    }
    void screen_content_changes_only_paletteuse() {
        QFETCH(bool, screen);
        QFETCH(QString, paletteuse);
        RawGifSettings raw;
        raw.screen_content = screen;
        const GifSettings settings = bound_gif_settings(raw);
        const GifSettings plain = bound_gif_settings(RawGifSettings{});
        QCOMPARE(gif_paletteuse_filter(settings), paletteuse);
        QVERIFY(gif_paletteuse_graph(settings).endsWith("[frames][1:v]" + paletteuse));
        QVERIFY(gif_filter_graph(settings).endsWith("[b][p]" + paletteuse));
        // The palette is made the same way either way.
        QCOMPARE(gif_palette_graph(settings), gif_palette_graph(plain));
        QCOMPARE(gifsicle_command("/usr/bin/gifsicle", "/g/a.gif", "/g/a.gif.opt"),
                 (QStringList{"/usr/bin/gifsicle", "-O3", "/g/a.gif", "-o", "/g/a.gif.opt"}));
    }

    void content_picks_palette_and_dither_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("screen_box");
        QTest::addColumn<QString>("stats_mode");
        QTest::addColumn<QString>("paletteuse");
        QTest::addColumn<bool>("screen");
        QTest::newRow("general") << "General" << false << "diff"
                                 << "paletteuse=dither=bayer:bayer_scale=5" << false;
        QTest::newRow("unknown name") << "Cartoon" << false << "diff"
                                      << "paletteuse=dither=bayer:bayer_scale=5" << false;
        QTest::newRow("screen") << "Screen" << false << "diff"
                                << "paletteuse=dither=none:diff_mode=rectangle" << true;
        QTest::newRow("camera") << "Camera or gradients" << false << "single"
                                << "paletteuse=new=1:dither=none" << false;
        // The check box is Screen whatever the name says.
        QTest::newRow("camera, screen box") << "Camera or gradients" << true << "diff"
                                            << "paletteuse=dither=none:diff_mode=rectangle" << true;
    }
    void content_picks_palette_and_dither() {
        QFETCH(QString, content);
        QFETCH(bool, screen_box);
        QFETCH(QString, stats_mode);
        QFETCH(QString, paletteuse);
        QFETCH(bool, screen);
        RawGifSettings raw;
        raw.content = content;
        raw.screen_content = screen_box;
        const GifSettings settings = bound_gif_settings(raw);
        QCOMPARE(settings.screen_content, screen);
        QCOMPARE(gif_paletteuse_filter(settings), paletteuse);
        const QString palettegen = "palettegen=max_colors=96:stats_mode=" + stats_mode;
        QVERIFY(gif_filter_graph(settings).endsWith(",split[a][b];[a]" + palettegen + "[p];[b][p]" +
                                                    paletteuse));
        const bool per_frame = stats_mode == "single";
        QCOMPARE(gif_palette_per_frame(settings), per_frame);
        if (per_frame) {
            // One run, cut at the input like the two runs, with the one-run graph's palette.
            const QStringList command =
                gif_per_frame_command("/usr/bin/ffmpeg", "/clips/in.mp4", settings, "/g/out.gif");
            const QStringList two = gif_paletteuse_command("/usr/bin/ffmpeg", "/clips/in.mp4",
                                                           "/g/p.png", settings, "/g/out.gif");
            QCOMPARE(command.mid(0, 9), two.mid(0, 9));
            const QString& graph = command.at(command.indexOf("-filter_complex") + 1);
            QCOMPARE(graph, gif_filter_graph(settings).replace(
                                QRegularExpression("^\\[0:v\\]trim=[^,]*,"), "[0:v]"));
            QCOMPARE(command.mid(command.size() - 3), (QStringList{"-loop", "0", "/g/out.gif"}));
        }
        QCOMPARE(gif_content_names(), (QStringList{"General", "Screen", "Camera or gradients"}));
    }

    void estimate_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("length");
        QTest::addColumn<qint64>("frame_ms");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<int>("source_width");
        QTest::addColumn<int>("source_height");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("initial settings, 720p") << 0.0 << 4.0 << qint64(50) << qint64(480) << 1280
                                                << 720 << 120.0 << "80 frames, 480x270";
        QTest::newRow("cut by the clip's end") << 118.0 << 4.0 << qint64(50) << qint64(480) << 1280
                                               << 720 << 120.0 << "40 frames, 480x270";
        QTest::newRow("portrait, 1 fps floor") << 0.0 << 15.0 << qint64(2000) << qint64(900) << 1080
                                               << 1920 << 60.0 << "15 frames, 900x1600";
        QTest::newRow("50 fps ceiling, odd height") << 1.0 << 15.0 << qint64(10) << qint64(900)
                                                    << 800 << 600 << 30.0 << "750 frames, 900x675";
        QTest::newRow("width raised to 120, rounded height")
            << 0.0 << 2.0 << qint64(70) << qint64(50) << 352 << 289 << 10.0 << "29 frames, 120x99";
        QTest::newRow("start past the end") << 12.0 << 4.0 << qint64(50) << qint64(480) << 1280
                                            << 720 << 10.0 << "0 frames, 480x270";
        QTest::newRow("a single frame") << 0.0 << 0.5 << qint64(1000) << qint64(480) << 640 << 480
                                        << 10.0 << "1 frame, 480x360";
        QTest::newRow("size unknown") << 0.0 << 4.0 << qint64(50) << qint64(480) << 0 << 0 << 10.0
                                      << "80 frames, 480 px wide";
        QTest::newRow("duration unknown")
            << 0.0 << 4.0 << qint64(50) << qint64(480) << 1280 << 720 << 0.0 << "";
    }
    void estimate() {
        QFETCH(double, start);
        QFETCH(double, length);
        QFETCH(qint64, frame_ms);
        QFETCH(qint64, width);
        QFETCH(int, source_width);
        QFETCH(int, source_height);
        QFETCH(double, duration);
        QFETCH(QString, text);
        const RawGifSettings raw{
            .trim_start = start, .trim_duration = length, .frame_ms = frame_ms, .gif_width = width};
        QCOMPARE(gif_estimate_text(
                     estimate_gif(bound_gif_settings(raw), source_width, source_height, duration)),
                 text);
    }

    void estimate_by_format_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("screen_content");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<QString>("text");
        QTest::newRow("gif") << "GIF" << false << qint64(480) << "80 frames, 480x270";
        QTest::newRow("gif, screen content merges")
            << "GIF" << true << qint64(480) << "up to 80 frames, 480x270";
        QTest::newRow("webp merges")
            << "WebP" << false << qint64(480) << "up to 80 frames, 480x270";
        QTest::newRow("apng, odd width") << "APNG" << true << qint64(245) << "80 frames, 245x138";
        // 245 * 720 / 1280 = 137.8: even sides for yuv420p.
        QTest::newRow("mp4, even sides") << "MP4" << false << qint64(245) << "80 frames, 244x138";
        QTest::newRow("webm, even sides") << "WebM" << true << qint64(251) << "80 frames, 250x140";
    }
    void estimate_by_format() {
        QFETCH(QString, format);
        QFETCH(bool, screen_content);
        QFETCH(qint64, width);
        QFETCH(QString, text);
        RawGifSettings raw;
        raw.gif_width = width;
        raw.format = format;
        raw.screen_content = screen_content;
        QCOMPARE(gif_estimate_text(estimate_gif(bound_gif_settings(raw), 1280, 720, 120.0)), text);
    }

    void lossy_gifsicle_command() {
        QCOMPARE(gifsicle_command("/usr/bin/gifsicle", "/g/a.gif", "/g/a.gif.opt", 0),
                 (QStringList{"/usr/bin/gifsicle", "-O3", "/g/a.gif", "-o", "/g/a.gif.opt"}));
        QCOMPARE(gifsicle_command("/usr/bin/gifsicle", "/g/a.gif", "/g/a.gif.opt", 80),
                 (QStringList{"/usr/bin/gifsicle", "--lossy=80", "-O3", "/g/a.gif", "-o",
                              "/g/a.gif.opt"}));
    }

    void two_run_commands_data() {
        QTest::addColumn<bool>("loop_forever");
        QTest::addColumn<QString>("loop");
        QTest::newRow("loop forever") << true << "0";
        QTest::newRow("loop cleared") << false << "-1";
    }
    void two_run_commands() {
        QFETCH(bool, loop_forever);
        QFETCH(QString, loop);
        const RawGifSettings raw{
            .trim_start = 1.254, .trim_duration = 2.5, .loop_forever = loop_forever};
        const GifSettings settings = bound_gif_settings(raw);
        const QString palette = "/gifs/out-20250101-120000-palette.png";
        QCOMPARE(gif_palette_command("/opt/ff/ffmpeg", "/clips/in put.mp4", settings, palette),
                 (QStringList{"/opt/ff/ffmpeg",
                              "-hide_banner",
                              "-y",
                              "-ss",
                              "1.25",
                              "-t",
                              "2.50",
                              "-i",
                              "/clips/in put.mp4",
                              "-filter_complex",
                              gif_palette_graph(settings),
                              "-map",
                              "[frames]",
                              "-f",
                              "null",
                              "-",
                              "-map",
                              "[palette]",
                              "-update",
                              "1",
                              palette}));
        QCOMPARE(gif_paletteuse_command("/opt/ff/ffmpeg", "/clips/in put.mp4", palette, settings,
                                        "/gifs/out-20250101-120000.gif"),
                 (QStringList{"/opt/ff/ffmpeg", "-hide_banner", "-y", "-ss", "1.25", "-t", "2.50",
                              "-i", "/clips/in put.mp4", "-f", "png_pipe", "-i", palette,
                              "-filter_complex", gif_paletteuse_graph(settings), "-loop", loop,
                              "/gifs/out-20250101-120000.gif"}));
    }

    void a_name_that_sanitises_to_nothing() {
        const QDateTime when(QDate(2025, 3, 4), QTime(5, 6, 7));
        QCOMPARE(timestamp_name(QStringLiteral(" *** "), QStringLiteral("gif"), when),
                 QStringLiteral("output-20250304-050607.gif"));
        // Letters of any script are a name.
        QCOMPARE(timestamp_name(QString::fromUtf8("日本"), QStringLiteral("gif"), when),
                 QString::fromUtf8("日本-20250304-050607.gif"));
    }
};

QTEST_APPLESS_MAIN(TestGifCommand)
#include "test_gif_command.moc"
