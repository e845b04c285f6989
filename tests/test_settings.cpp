#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/app.h"
#include "app/command_line.h"
#include "app/settings_store.h"
#include "base/constants.h"
#include "recording/overlay_geometry.h"
#include "support/app_parts.h"
#include "support/fake_ffmpeg.h"
#include "support/scripted_dialogs.h"

using namespace brimsnap;
using brimsnap::testing::fixture;

namespace {

constexpr char WRITE_CHILD[] = "--write-settings-child";
constexpr char PRINT_CHILD[] = "--print-settings-child";

// The program's parts as main() builds them, on the settings the environment points at.
struct ChildProgram {
    std::shared_ptr<testing::DialogScript> script = std::make_shared<testing::DialogScript>();
    std::unique_ptr<BrimsnapApp> app;

    explicit ChildProgram(bool reset = false) {
        AppSetup setup;
        setup.settings = SettingsStore::open_default();
        if (reset) {
            setup.settings->clear();
        }
        app = std::make_unique<BrimsnapApp>(std::make_unique<testing::ScriptedDialogs>(script),
                                            std::move(setup));
    }
};

void when_listed(testing::AppParts& parts, const std::function<void()>& action) {
    auto* poll = new QTimer(&parts.panel);
    QObject::connect(poll, &QTimer::timeout, [poll, &parts, action] {
        if (!parts.capture.listing_pending()) {
            poll->stop();
            action();
        }
    });
    poll->start(20);
}

// Sets every remembered value through the forms, then closes the panel as the user does.
int write_child(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    ChildProgram program;
    testing::AppParts parts(*program.app);
    when_listed(parts, [&parts, folder] {
        parts.capture.output_dir().set(folder + "/clips");
        parts.capture.record_name().set(QStringLiteral("take"));
        parts.capture.record_fps().set(24);
        parts.capture.audio_enabled().set(true);
        parts.capture.audio_device().set(
            QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"));
        parts.gif.gif_dir().set(folder + "/gifs");
        parts.gif.gif_name().set(QStringLiteral("loop"));
        parts.gif.trim_start().set(2.5);
        parts.gif.trim_duration().set(7.25);
        parts.gif.frame_ms().set(80);
        parts.gif.gif_width().set(640);
        parts.gif.gif_colors().set(200);
        parts.gif.gif_saturation().set(1.5);
        parts.gif.fade_in().set(0.5);
        parts.gif.fade_out().set(1.25);
        parts.gif.loop_forever().set(false);
        parts.gif.screen_content().set(true);
        parts.gif.export_format().set(QString("WebP"));
        parts.gif.quality().set(60);
        parts.gif.lossy().set(40);
        parts.gif.fit_under().set(QStringLiteral("12 MB"));
        parts.capture.countdown().set(QStringLiteral("5 s"));
        parts.capture.show_pointer().set(false);
        parts.capture.show_clicks().set(true);
        parts.capture.show_keys().set(true);
        parts.capture.show_all_keys().set(true);
        parts.capture.encoder().set(QStringLiteral("Software (x264)"));
        parts.overlay.set_region(CaptureRegion{100, 200, 640, 360});
        parts.panel.show_view(PanelView::Gif);
        parts.panel.close();
    });
    return program.app->run();
}

// Prints every remembered value as the program took it back, the region, the view and the
// boxes it showed.
int print_child(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool reset = argc > 2 && qstrcmp(argv[2], "--reset") == 0;
    ChildProgram program(reset);
    testing::AppParts parts(*program.app);
    when_listed(parts, [&parts, &program] {
        QList<PersistedValue> values = parts.capture.persisted() + parts.gif.persisted();
        for (const PersistedValue& entry : values) {
            printf("%s=%s\n", qPrintable(entry.key), qPrintable(entry.value->text()));
        }
        printf("region=%s\n", qPrintable(region_text(parts.overlay.region())));
        printf("view=%s\n", parts.panel.current_view() == PanelView::Gif ? "gif" : "capture");
        printf("boxes=%d\n", static_cast<int>(program.script->calls.size()));
        fflush(stdout);
        QCoreApplication::exit(0);  // no save: what was read is what is printed
    });
    return program.app->run();
}

}  // namespace

class TestSettings : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir home_;

    QProcessEnvironment child_environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("BRIMSNAP_FFMPEG", fixture("fake_ffmpeg_listing.sh"));
        env.insert("FAKE_LISTING", fixture("listings/pulse_sources.txt"));
        return env;
    }

    QString settings_file() const { return home_.filePath("config/Quillfen/Brimsnap.conf"); }

    QMap<QString, QString> run_child(const QStringList& args) {
        QProcess child;
        child.setProcessEnvironment(child_environment());
        child.start(QCoreApplication::applicationFilePath(), args);
        [&] { QVERIFY(child.waitForFinished(60000)); }();
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        [&] {
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     qPrintable(out + child.readAllStandardError()));
        }();
        QMap<QString, QString> values;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            values.insert(line.section('=', 0, 0), line.section('=', 1));
        }
        return values;
    }

    static QMap<QString, QString> defaults() {
        // DEFAULT_CLIPS() is beside the program, which for the children is this test program.
        return {
            {"capture/folder", DEFAULT_CLIPS()},
            {"capture/prefix", "brimsnap-clip"},
            {"capture/frame_rate", "30"},
            {"capture/audio", "false"},
            {"capture/audio_device", "brim_null.monitor"},  // the first one listed
            {"gif/folder", DEFAULT_GIFS()},
            {"gif/name", "brimsnap-export"},
            {"gif/start", "0"},
            {"gif/length", "4"},
            {"gif/frame_delay", "50"},
            {"gif/width", "480"},
            {"gif/colors", "96"},
            {"gif/saturation", "1"},
            {"gif/fade_in", "0"},
            {"gif/fade_out", "0"},
            {"gif/loop_forever", "true"},
            {"gif/screen_content", "false"},
            {"gif/content", "General"},
            {"gif/format", "GIF"},
            {"gif/quality", "75"},
            {"gif/lossy", "0"},
            {"gif/fit_under", "Off"},
            {"capture/countdown", "Off"},
            {"capture/show_pointer", "true"},
            {"capture/show_clicks", "false"},
            {"capture/show_keys", "false"},
            {"capture/show_all_keys", "false"},
            {"capture/encoder", "Automatic"},
            {"region", region_text(CaptureRegion{})},
            {"view", "capture"},
            {"boxes", "0"},
        };
    }

  private slots:
    void init() { QDir(home_.filePath("config")).removeRecursively(); }

    void stored_values_are_read_in_their_kind_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("expected");  // invalid: can't be read as that kind
        using K = BoundValue::Kind;
        QTest::newRow("text") << QVariant("take") << int(K::Text) << QVariant("take");
        QTest::newRow("whole as text") << QVariant("24") << int(K::Whole) << QVariant(24.0);
        QTest::newRow("real as text") << QVariant(" 7.25") << int(K::Real) << QVariant(7.25);
        QTest::newRow("no number") << QVariant("fast") << int(K::Whole) << QVariant();
        QTest::newRow("not finite") << QVariant("inf") << int(K::Real) << QVariant();
        QTest::newRow("flag true") << QVariant("true") << int(K::Flag) << QVariant(true);
        QTest::newRow("flag false") << QVariant("false") << int(K::Flag) << QVariant(false);
        QTest::newRow("flag typed") << QVariant(true) << int(K::Flag) << QVariant(true);
        QTest::newRow("flag nonsense") << QVariant("maybe") << int(K::Flag) << QVariant();
        QTest::newRow("nothing stored") << QVariant() << int(K::Text) << QVariant();
    }
    void stored_values_are_read_in_their_kind() {
        QFETCH(QVariant, stored);
        QFETCH(int, kind);
        QFETCH(QVariant, expected);
        const QVariant read = stored_as(stored, static_cast<BoundValue::Kind>(kind));
        QCOMPARE(read.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(read, expected);
        }
    }

    void fits_data() {
        QTest::addColumn<QString>("fit");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("fits");
        QTest::newRow("in range") << "number" << QVariant(7.25) << true;
        QTest::newRow("low edge") << "number" << QVariant(0.5) << true;
        QTest::newRow("below") << "number" << QVariant(0.4) << false;
        QTest::newRow("above") << "number" << QVariant(99.0) << false;
        QTest::newRow("folder there") << "folder" << QVariant(QDir::tempPath()) << true;
        QTest::newRow("folder gone") << "folder" << QVariant("/no/such/folder/here") << false;
        QTest::newRow("folder empty") << "folder" << QVariant(QString()) << false;
        QTest::newRow("flag") << "flag" << QVariant(false) << true;
        QTest::newRow("flag as text") << "flag" << QVariant("false") << false;
    }
    void fits() {
        QFETCH(QString, fit);
        QFETCH(QVariant, value);
        QFETCH(bool, fits);
        const Fit check = fit == "number"   ? fits::number(0.5, 15)
                          : fit == "folder" ? Fit(fits::folder)
                                            : Fit(fits::flag);
        QCOMPARE(check(value), fits);
    }

    void region_fits_when_some_of_it_is_on_a_screen_data() {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<bool>("fits");
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QTest::newRow("inside") << QRect(100, 100, 640, 360) << true;
        QTest::newRow("partly off") << QRect(screen.right() - 10, 100, 640, 360) << true;
        QTest::newRow("right of every screen") << QRect(screen.right() + 50, 0, 640, 360) << false;
        QTest::newRow("above every screen") << QRect(0, -1000, 640, 360) << false;
        QTest::newRow("nothing stored") << QRect() << false;
    }
    void region_fits_when_some_of_it_is_on_a_screen() {
        QFETCH(QRect, region);
        QFETCH(bool, fits);
        QCOMPARE(fit_region(region, screen_areas()).has_value(), fits);
    }

    // Taken back on the screen it overlaps most, no larger than it and inside it.
    void region_is_fitted_to_a_screen_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside the right screen")
            << QRect(1200, 100, 640, 360) << QRect(1200, 100, 640, 360);
        QTest::newRow("on the left screen at negative x")
            << QRect(-1200, 300, 640, 360) << QRect(-1200, 300, 640, 360);
        QTest::newRow("tampered: far larger than any screen")
            << QRect(0, 0, 100000, 100000) << QRect(0, 0, 1920, 1080);
        QTest::newRow("mostly on the left screen: moved onto it")
            << QRect(-500, 100, 640, 360) << QRect(-640, 100, 640, 360);
        QTest::newRow("off the bottom: moved up")
            << QRect(100, 900, 640, 360) << QRect(100, 720, 640, 360);
        QTest::newRow("smaller than the box takes") << QRect(10, 10, 5, 5) << QRect(10, 10, 64, 64);
        QTest::newRow("below every screen") << QRect(0, 5000, 640, 360) << QRect();
    }
    void region_is_fitted_to_a_screen() {
        QFETCH(QRect, stored);
        QFETCH(QRect, fitted);
        // A 1280x1024 screen left of a 1920x1080 one.
        const QList<QRect> screens{QRect(-1280, 0, 1280, 1024), QRect(0, 0, 1920, 1080)};
        const std::optional<CaptureRegion> taken = fit_region(stored, screens);
        QCOMPARE(taken.has_value(), fitted.isValid());
        if (taken) {
            QCOMPARE(QRect(taken->x, taken->y, taken->width, taken->height), fitted);
        }
    }

    // The program takes a tampered region back as the screen holds it.
    void tampered_region_is_fitted_on_start() {
        {
            QSettings stored(settings_file(), QSettings::IniFormat);
            stored.setValue("capture/region", QRect(0, 0, 100000, 100000));
        }
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(
            run_child({PRINT_CHILD})["region"],
            region_text(CaptureRegion{screen.x(), screen.y(), screen.width(), screen.height()}));
    }

    void start_arguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("reset");
        QTest::newRow("none") << QStringList{"brimsnap"} << true << false;
        QTest::newRow("reset") << QStringList{"brimsnap", "--reset-settings"} << true << true;
        QTest::newRow("unknown") << QStringList{"brimsnap", "--bogus"} << false << false;
    }
    void start_arguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(bool, reset);
        QString error;
        const std::optional<StartArguments> read = read_start_arguments(arguments, &error);
        QCOMPARE(read.has_value(), valid);
        if (read) {
            QCOMPARE(read->reset_settings, reset);
        } else {
            QVERIFY2(error.contains("bogus"), qPrintable(error));
        }
    }

    void nothing_stored_gives_the_defaults() { QCOMPARE(run_child({PRINT_CHILD}), defaults()); }

    // What an ffmpeg was found to do comes back from the file as it was stored, and an
    // unreadable entry counts as nothing learnt.
    void capabilities_are_remembered() {
        const QString file = home_.filePath("capabilities.conf");
        brimsnap::FfmpegCapabilities learnt;
        learnt.ffmpeg = {"/usr/bin/ffmpeg", 1234567890};
        learnt.version = "6.1.1";
        learnt.ddagrab = true;
        learnt.h264_encoders = QStringList{"libx264", "h264_nvenc", "h264_qsv"};
        learnt.hardware_encoder = brimsnap::VideoEncoder::Qsv;
        {
            SettingsStore store(std::make_unique<QSettings>(file, QSettings::IniFormat));
            QVERIFY(!store.capabilities());
            store.set_capabilities(learnt);
        }
        SettingsStore store(std::make_unique<QSettings>(file, QSettings::IniFormat));
        const std::optional<brimsnap::FfmpegCapabilities> back = store.capabilities();
        QVERIFY(back);
        QVERIFY(*back == learnt);
        store.set_value("ffmpeg_capabilities/modified_ms", "yesterday");
        QVERIFY(!store.capabilities());
    }

    void written_then_read_back_in_a_second_process() {
        QVERIFY(QDir().mkpath(home_.filePath("clips")));
        QVERIFY(QDir().mkpath(home_.filePath("gifs")));
        run_child({WRITE_CHILD, home_.path()});
        QVERIFY(QFile::exists(settings_file()));
        QMap<QString, QString> expected = defaults();
        expected["capture/folder"] = home_.filePath("clips");
        expected["capture/prefix"] = "take";
        expected["capture/frame_rate"] = "24";
        expected["capture/audio"] = "true";
        expected["capture/audio_device"] = "alsa_input.pci-0000_00_1f.3.analog-stereo";
        expected["gif/folder"] = home_.filePath("gifs");
        expected["gif/name"] = "loop";
        expected["gif/start"] = "2.5";
        expected["gif/length"] = "7.25";
        expected["gif/frame_delay"] = "80";
        expected["gif/width"] = "640";
        expected["gif/colors"] = "200";
        expected["gif/saturation"] = "1.5";
        expected["gif/fade_in"] = "0.5";
        expected["gif/fade_out"] = "1.25";
        expected["gif/loop_forever"] = "false";
        expected["gif/screen_content"] = "true";
        expected["gif/content"] = "Screen";
        expected["gif/format"] = "WebP";
        expected["gif/quality"] = "60";
        expected["gif/lossy"] = "40";
        expected["gif/fit_under"] = "12 MB";
        expected["capture/countdown"] = "5 s";
        expected["capture/show_pointer"] = "false";
        expected["capture/show_clicks"] = "true";
        expected["capture/show_keys"] = "true";
        expected["capture/show_all_keys"] = "true";
        expected["capture/encoder"] = "Software (x264)";
        expected["region"] = region_text(CaptureRegion{100, 200, 640, 360});
        expected["view"] = "gif";
        QCOMPARE(run_child({PRINT_CHILD}), expected);
        // A second run that changes nothing keeps it all.
        QCOMPARE(run_child({PRINT_CHILD}), expected);
        // Starting from the defaults forgets it.
        QCOMPARE(run_child({PRINT_CHILD, "--reset"}), defaults());
    }

    void values_that_no_longer_fit_fall_back_without_a_box() {
        {
            QSettings stored(settings_file(), QSettings::IniFormat);
            stored.setValue("capture/folder", home_.filePath("gone"));
            stored.setValue("gif/folder", home_.filePath("gone too"));
            stored.setValue("capture/frame_rate", "fast");
            stored.setValue("capture/audio", "maybe");
            stored.setValue("capture/audio_device", "usb_mic_unplugged");
            stored.setValue("gif/length", 99);
            stored.setValue("gif/colors", 2);
            stored.setValue("gif/loop_forever", "sometimes");
            stored.setValue("gif/format", "AVI");
            stored.setValue("gif/quality", 500);
            stored.setValue("gif/lossy", -3);
            stored.setValue("gif/fit_under", "huge");
            stored.setValue("capture/countdown", "7 s");
            stored.setValue("capture/show_pointer", "perhaps");
            stored.setValue("capture/show_keys", "often");
            stored.setValue("capture/encoder", "Hardware (fast)");
            stored.setValue("capture/region", QRect(20000, 20000, 640, 360));
            stored.setValue("panel/view", "nowhere");
        }
        QCOMPARE(run_child({PRINT_CHILD}), defaults());
    }

    void content_follows_the_screen_content_box_data() {
        QTest::addColumn<QString>("stored_box");      // "" = not stored
        QTest::addColumn<QString>("stored_content");  // "" = not stored
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("content");
        QTest::newRow("box alone, stored before Content") << "true"
                                                          << ""
                                                          << "true"
                                                          << "Screen";
        QTest::newRow("camera") << "false"
                                << "Camera or gradients"
                                << "false"
                                << "Camera or gradients";
        QTest::newRow("content decides") << "true"
                                         << "General"
                                         << "false"
                                         << "General";
        QTest::newRow("no such content") << ""
                                         << "Cartoon"
                                         << "false"
                                         << "General";
    }
    void content_follows_the_screen_content_box() {
        QFETCH(QString, stored_box);
        QFETCH(QString, stored_content);
        QFETCH(QString, box);
        QFETCH(QString, content);
        {
            QSettings stored(settings_file(), QSettings::IniFormat);
            if (!stored_box.isEmpty()) {
                stored.setValue("gif/screen_content", stored_box);
            }
            if (!stored_content.isEmpty()) {
                stored.setValue("gif/content", stored_content);
            }
        }
        const QMap<QString, QString> read = run_child({PRINT_CHILD});
        QCOMPARE(read["gif/screen_content"], box);
        QCOMPARE(read["gif/content"], content);
    }

    void the_program_forgets_on_reset_settings() {
        // The real program, on a display of no kind: the file it reads is the one it clears.
        {
            QSettings stored(settings_file(), QSettings::IniFormat);
            stored.setValue("gif/name", "remembered");
            stored.setValue("panel/view", "gif");
        }
        QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess program;
        QProcessEnvironment env = child_environment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("BRIMSNAP_APP"), {"--reset-settings"});
        QVERIFY(program.waitForStarted());
        const auto remembered = [this] {
            QSettings stored(settings_file(), QSettings::IniFormat);
            return stored.contains("gif/name") || stored.contains("panel/view");
        };
        QTRY_VERIFY_WITH_TIMEOUT(!remembered(), 30000);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(run_child({PRINT_CHILD})["gif/name"], QString("brimsnap-export"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QCoreApplication::setApplicationName(QStringLiteral("Brimsnap"));
    if (argc > 2 && qstrcmp(argv[1], WRITE_CHILD) == 0) {
        return write_child(argc, argv);
    }
    if (argc > 1 && qstrcmp(argv[1], PRINT_CHILD) == 0) {
        return print_child(argc, argv);
    }
    QApplication app(argc, argv);
    TestSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_settings.moc"
