#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include "app/app_icon.h"

using namespace brimsnap;

namespace {

struct Run {
    int exit_code = -1;
    QString output;  // stdout and stderr
};

Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        result.output = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    result.exit_code = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

QString tool(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Every file (not folder) under root, relative to it, sorted.
QStringList files_under(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        files << base.relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// "Key" of a desktop entry's [Desktop Entry] group.
QString desktop_value(const QString& path, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QLatin1Char('='))) {
            return line.mid(key.size() + 1);
        }
    }
    return {};
}

// The package names a Depends field asks for, without versions; alternatives count each.
QStringList depends_names(const QString& field) {
    static const QRegularExpression separator(QStringLiteral("[,|]"));
    static const QRegularExpression version(QStringLiteral("\\(.*\\)|:any"));
    QStringList names;
    for (QString entry : field.split(separator, Qt::SkipEmptyParts)) {
        entry.remove(version);
        names << entry.trimmed();
    }
    return names;
}

// The user the package is tried as when the test runs as root.
constexpr uid_t NOBODY = 65534;

}  // namespace

// `cmake --install` and `cpack` over the build tree this test belongs to.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir temp_;
    QString prefix_;
    QString id_ = QString::fromLatin1(DESKTOP_ID);
    QString deb_;

    QStringList expected_files() const {
        return {
            QStringLiteral("bin/brimsnap"),
            QStringLiteral("share/applications/%1.desktop").arg(id_),
            QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id_),
            QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id_),
        };
    }

  private slots:
    void initTestCase() {
        QVERIFY(temp_.isValid());
        const QString build = qEnvironmentVariable("BRIMSNAP_BUILD_DIR");
        QVERIFY2(QFileInfo(build + QStringLiteral("/CMakeCache.txt")).isFile(),
                 "BRIMSNAP_BUILD_DIR names no build tree");

        prefix_ = temp_.filePath(QStringLiteral("prefix"));
        const Run install =
            run(qEnvironmentVariable("BRIMSNAP_CMAKE"),
                {QStringLiteral("--install"), build, QStringLiteral("--prefix"), prefix_});
        QVERIFY2(install.exit_code == 0, qPrintable(install.output));

        const QString packages = temp_.filePath(QStringLiteral("packages"));
        const Run cpack =
            run(qEnvironmentVariable("BRIMSNAP_CPACK"),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 build + QStringLiteral("/CPackConfig.cmake"), QStringLiteral("-B"), packages});
        QVERIFY2(cpack.exit_code == 0, qPrintable(cpack.output));
        const QStringList debs = QDir(packages).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QVERIFY2(debs.size() == 1, qPrintable(debs.join(QLatin1Char(' ')) + cpack.output));
        deb_ = QDir(packages).filePath(debs.first());
    }

    void install_tree_holds_exactly_the_program_and_its_desktop_files() {
        QCOMPARE(files_under(prefix_), expected_files());
        const QFileInfo program(prefix_ + QStringLiteral("/bin/brimsnap"));
        QVERIFY(program.isExecutable());
        QCOMPARE(digest(program.filePath()), digest(qEnvironmentVariable("BRIMSNAP_APP")));
    }

    void desktop_entry_is_valid_and_points_at_what_was_installed() {
        const QString validator = tool("desktop-file-validate");
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (desktop-file-utils)");
        const QString entry = prefix_ + QStringLiteral("/share/applications/%1.desktop").arg(id_);
        const Run check = run(validator, {entry});
        QVERIFY2(check.exit_code == 0 && check.output.trimmed().isEmpty(),
                 qPrintable(check.output));

        QCOMPARE(desktop_value(entry, QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(desktop_value(entry, QStringLiteral("Name")), QStringLiteral("Brimsnap"));
        QCOMPARE(desktop_value(entry, QStringLiteral("Exec")), QStringLiteral("brimsnap"));
        // The program's windows are of class "Brimsnap" (the application name); the entry's
        // name differs, so docks match the two through this key.
        QCOMPARE(desktop_value(entry, QStringLiteral("StartupWMClass")),
                 QStringLiteral("Brimsnap"));
        QVERIFY(QFileInfo(prefix_ + QStringLiteral("/bin/") +
                          desktop_value(entry, QStringLiteral("Exec")))
                    .isExecutable());
        const QString icon = desktop_value(entry, QStringLiteral("Icon"));
        QCOMPARE(icon, id_);
        QVERIFY(QFileInfo::exists(
            prefix_ + QStringLiteral("/share/icons/hicolor/scalable/apps/%1.svg").arg(icon)));
    }

    void installed_icon_is_the_built_in_one() {
        const QString installed =
            prefix_ + QStringLiteral("/share/icons/hicolor/scalable/apps/%1.svg").arg(id_);
        QCOMPARE(digest(installed), digest(QStringLiteral(":/brimsnap/%1.svg").arg(id_)));
        QImageReader reader(installed);
        QCOMPARE(reader.format(), QByteArray("svg"));
        QCOMPARE(reader.size(), QSize(128, 128));
    }

    void metainfo_is_valid_and_names_this_version() {
        const QString appstreamcli = tool("appstreamcli");
        QVERIFY2(!appstreamcli.isEmpty(), "appstreamcli is missing (appstream)");
        const QString path = prefix_ + QStringLiteral("/share/metainfo/%1.metainfo.xml").arg(id_);
        const Run check = run(appstreamcli, {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                             QStringLiteral("--no-color"), path});
        QVERIFY2(check.exit_code == 0, qPrintable(check.output));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString id;
        QString launchable;
        QString release;
        QString binary;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) {
                continue;
            }
            if (xml.name() == QLatin1String("id")) {
                id = xml.readElementText();
            } else if (xml.name() == QLatin1String("launchable")) {
                launchable = xml.readElementText();
            } else if (xml.name() == QLatin1String("release")) {
                release = xml.attributes().value(QLatin1String("version")).toString();
            } else if (xml.name() == QLatin1String("binary")) {
                binary = xml.readElementText();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(id, id_);
        QCOMPARE(launchable, id_ + QStringLiteral(".desktop"));
        QCOMPARE(release, qEnvironmentVariable("BRIMSNAP_VERSION"));
        QCOMPARE(binary, QStringLiteral("brimsnap"));
    }

    void package_depends_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("ffmpeg") << "ffmpeg";
        QTest::newRow("Qt Core") << "libqt6core6";
        QTest::newRow("Qt Gui") << "libqt6gui6";
        QTest::newRow("Qt Widgets") << "libqt6widgets6";
        QTest::newRow("X11 platform plugin") << "qt6-qpa-plugins";
        QTest::newRow("SVG icon plugins") << "libqt6svg6";
    }
    void package_depends() {
        QFETCH(QString, name);
        const Run info = run(tool("dpkg-deb"), {QStringLiteral("-I"), deb_});
        QVERIFY2(info.exit_code == 0, qPrintable(info.output));
        static const QRegularExpression depends_line(QStringLiteral("^ Depends: (.*)$"),
                                                     QRegularExpression::MultilineOption);
        const QRegularExpressionMatch depends = depends_line.match(info.output);
        QVERIFY2(depends.hasMatch(), qPrintable(info.output));
        QVERIFY2(depends_names(depends.captured(1)).contains(name),
                 qPrintable(depends.captured(1)));
    }

    // Unpacked as dpkg installs it, the program runs as an ordinary user who can't write beside
    // it: it starts, and a recording made with the shortcut goes to the user's Videos folder.
    void package_runs_for_an_ordinary_user() {
        const QString root = temp_.filePath(QStringLiteral("root"));
        const Run unpack = run(tool("dpkg-deb"), {QStringLiteral("-x"), deb_, root});
        QVERIFY2(unpack.exit_code == 0, qPrintable(unpack.output));
        const QString home = temp_.filePath(QStringLiteral("home"));
        const QString runtime = temp_.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
        QStringList command;
        if (::geteuid() == 0) {
            // The temporary folder is root's own: the user must reach the program through it.
            QVERIFY(QFile::setPermissions(temp_.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadOther |
                                                            QFile::ExeOther));
            QVERIFY(::chown(qPrintable(home), NOBODY, NOBODY) == 0);
            QVERIFY(::chown(qPrintable(runtime), NOBODY, NOBODY) == 0);
            command << tool("setpriv") << QStringLiteral("--reuid=%1").arg(NOBODY)
                    << QStringLiteral("--regid=%1").arg(NOBODY) << QStringLiteral("--clear-groups")
                    << QStringLiteral("--");
        }
        QVERIFY(
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("BRIMSNAP_FFMPEG"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        command << root + QStringLiteral("/usr/bin/brimsnap");
        app.start(command.first(), command.mid(1));
        QVERIFY(app.waitForStarted());
        const auto output = [&app] { return QString::fromLocal8Bit(app.readAll()); };
        const auto stop_app = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished();
        });
        const auto xdotool = [](const QStringList& args) {
            return run(tool("xdotool"), args).exit_code == 0;
        };

        const QDir clips(home + QStringLiteral("/Videos/Brimsnap"));
        const QDir gifs(home + QStringLiteral("/Pictures/Brimsnap"));
        QVERIFY2(QTest::qWaitFor([&] { return clips.exists() && gifs.exists(); }, 30000),
                 qPrintable(output()));
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), QStringLiteral("Brimsnap")});
                     },
                     30000),
                 qPrintable(output()));
        const auto clip_files = [&clips] {
            return clips.entryList({QStringLiteral("*.mp4")}, QDir::Files);
        };
        // The shortcut works once the program has grabbed it, a moment after its panel shows:
        // pressed again only while no recording has begun.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")});
                         return QTest::qWaitFor([&] { return !clip_files().isEmpty(); }, 3000);
                     },
                     30000),
                 qPrintable(output()));
        const QString clip = clips.filePath(clip_files().first());
        const QString parts = clips.filePath(QLatin1Char('.') + QFileInfo(clip).completeBaseName() +
                                             QStringLiteral(".parts"));
        const auto frames_in = [](const QString& file, const char* count) {
            const Run probe =
                run(tool("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"),
                     QStringLiteral("-count_") + QLatin1String(count) + QLatin1Char('s'),
                     QStringLiteral("-show_entries"),
                     QStringLiteral("stream=codec_name,nb_read_") + QLatin1String(count) +
                         QLatin1Char('s'),
                     QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
            return probe.output.trimmed().split(QLatin1Char(','));
        };
        // Recording until its part holds a few frames, not only a header.
        const QString first_part = parts + QStringLiteral("/part-001.mp4");
        QVERIFY2(QTest::qWaitFor(
                     [&] { return frames_in(first_part, "packet").value(1).toInt() >= 5; }, 30000),
                 qPrintable(output()));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+r")}));
        QVERIFY2(
            QTest::qWaitFor([&] { return !QFileInfo::exists(parts) && QFileInfo(clip).size() > 0; },
                            30000),
            qPrintable(output()));

        const QStringList stream = frames_in(clip, "frame");
        QCOMPARE(stream.value(0), QStringLiteral("h264"));
        QVERIFY2(stream.value(1).toInt() >= 5, qPrintable(stream.join(QLatin1Char(','))));
        if (::geteuid() == 0) {
            QCOMPARE(QFileInfo(clip).ownerId(), NOBODY);
        }
        // Closed, it leaves nothing running as the user.
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        if (::geteuid() == 0) {
            QString left;
            const bool none = QTest::qWaitFor(
                [&left] {
                    left.clear();
                    const Run listed =
                        run(tool("ps"), {QStringLiteral("-u"), QString::number(NOBODY),
                                         QStringLiteral("-o"), QStringLiteral("stat=,pid=,args=")});
                    for (const QString& line : listed.output.split(QLatin1Char('\n'))) {
                        // An ended process not yet reaped runs nothing.
                        if (!line.trimmed().isEmpty() && !line.trimmed().startsWith('Z')) {
                            left += line + QLatin1Char('\n');
                        }
                    }
                    return left.isEmpty();
                },
                10000);
            QVERIFY2(none, qPrintable(left));
        }
        // Nothing was written beside the installed program.
        QCOMPARE(QDir(root + QStringLiteral("/usr/bin"))
                     .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("brimsnap")});
    }

    void package_is_named_and_versioned_and_holds_the_install_tree() {
        const Run fields =
            run(tool("dpkg-deb"),
                {QStringLiteral("-f"), deb_, QStringLiteral("Package"), QStringLiteral("Version")});
        QVERIFY2(fields.exit_code == 0, qPrintable(fields.output));
        QCOMPARE(fields.output, QStringLiteral("Package: brimsnap\nVersion: %1\n")
                                    .arg(qEnvironmentVariable("BRIMSNAP_VERSION")));

        const Run contents = run(tool("dpkg-deb"), {QStringLiteral("-c"), deb_});
        QVERIFY2(contents.exit_code == 0, qPrintable(contents.output));
        QStringList files;
        for (const QString& line : contents.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.startsWith(QLatin1Char('d'))) {  // tar's listing: type first, path last
                files << line.section(QLatin1Char(' '), -1).remove(QStringLiteral("./usr/"));
            }
        }
        files.sort();
        QCOMPARE(files, expected_files());
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestInstall test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_install.moc"
