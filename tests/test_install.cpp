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
