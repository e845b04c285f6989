#include <QColor>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int X_TIMEOUT_MS = 10000;

QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(X_TIMEOUT_MS) || process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<quint32> argb;  // rows top to bottom
    QRgb pixel(double fx, double fy) const {
        const int x = static_cast<int>(fx * width);
        const int y = static_cast<int>(fy * height);
        return argb[static_cast<size_t>(y) * width + x];
    }
};

// The largest image of a window's _NET_WM_ICON: a run of (width, height, pixels...) blocks.
WindowIcon largest_icon(const QString& xprop_output) {
    WindowIcon best;
    const qsizetype equals = xprop_output.indexOf(u'=');
    if (equals < 0) {
        return best;
    }
    std::vector<quint32> values;
    for (const QString& item : xprop_output.mid(equals + 1).split(u',', Qt::SkipEmptyParts)) {
        values.push_back(item.trimmed().toUInt());
    }
    size_t at = 0;
    while (at + 2 <= values.size()) {
        const int width = static_cast<int>(values[at]);
        const int height = static_cast<int>(values[at + 1]);
        const size_t count = static_cast<size_t>(width) * height;
        if (width <= 0 || height <= 0 || at + 2 + count > values.size()) {
            break;
        }
        if (width > best.width) {
            best.width = width;
            best.height = height;
            best.argb.assign(values.begin() + static_cast<long>(at) + 2,
                             values.begin() + static_cast<long>(at + 2 + count));
        }
        at += 2 + count;
    }
    return best;
}

}  // namespace

// The real program, as a desktop sees it: its window carries the program's icon for task bars
// and window switchers, and a window class the desktop entry can match.
class TestAppIconX11 : public QObject {
    Q_OBJECT

  private slots:
    void panel_window_carries_the_icon_and_the_class() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X server");
        const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
        const QString xprop = QStandardPaths::findExecutable(u"xprop"_s);
        QVERIFY2(!xdotool.isEmpty() && !xprop.isEmpty(), "needs xdotool and xprop (x11-utils)");

        QTemporaryDir work;
        QVERIFY(work.isValid());
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"BRIMSNAP_FFMPEG"_s,
                   qEnvironmentVariable("BRIMSNAP_FIXTURES") + u"/fake_ffmpeg_listing.sh"_s);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(work.path());
        app.start(qEnvironmentVariable("BRIMSNAP_APP"), {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const auto stop = qScopeGuard([&app] {
            app.terminate();
            if (!app.waitForFinished(X_TIMEOUT_MS)) {
                app.kill();
                app.waitForFinished(X_TIMEOUT_MS);
            }
        });

        QStringList windows;
        const QString pid = QString::number(app.processId());
        // Waits for its window, or for its end: a program that exits says why on its output.
        const bool ended_or_shown = QTest::qWaitFor(
            [&] {
                windows = run_tool(xdotool, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s, pid})
                              .split(u'\n', Qt::SkipEmptyParts);
                return !windows.isEmpty() || app.state() == QProcess::NotRunning;
            },
            30000);
        QVERIFY2(ended_or_shown && !windows.isEmpty(),
                 qPrintable(QStringLiteral("no window of process %1 (%2); its output: %3")
                                .arg(pid,
                                     app.state() == QProcess::NotRunning
                                         ? QStringLiteral("exited, code %1").arg(app.exitCode())
                                         : QStringLiteral("still running"),
                                     QString::fromLocal8Bit(app.readAll()))));

        for (const QString& window : windows) {
            const QString wm_class = run_tool(xprop, {u"-id"_s, window, u"WM_CLASS"_s});
            QVERIFY2(wm_class.trimmed().endsWith(u"\"Brimsnap\""_s), qPrintable(wm_class));

            // The icon is drawn once the panel is on screen, so it may come just after the map.
            WindowIcon icon;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (icon = largest_icon(run_tool(xprop, {u"-id"_s, window, u"-f"_s, u"_NET_WM_ICON"_s,
                                                      u"32c"_s, u"_NET_WM_ICON"_s})))
                            .width >= 32 &&
                    icon.height == icon.width,
                qPrintable(u"window %1 has no icon of 32 px or more"_s.arg(window)), 10000);
            // The drawing's clear corner and its record dot (centre 90, 88 of 128).
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
            const QColor dot = QColor::fromRgba(icon.pixel(90.0 / 128, 88.0 / 128));
            const QColor red(u"#ff4d6d"_s);
            QVERIFY2(dot.alpha() == 255 && std::abs(dot.red() - red.red()) <= 16 &&
                         std::abs(dot.green() - red.green()) <= 16 &&
                         std::abs(dot.blue() - red.blue()) <= 16,
                     qPrintable(dot.name(QColor::HexArgb)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAppIconX11)

#include "test_app_icon_x11.moc"
