#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <QtTest>

#include "base/constants.h"
#include "platform/platform_texts.h"

using namespace brimsnap;

namespace {

struct Message {
    QString context;
    QString source;
    bool operator==(const Message& other) const = default;
};

size_t qHash(const Message& message, size_t seed = 0) {
    return qHashMulti(seed, message.context, message.source);
}

// Every (context, source) pair of a Qt Linguist file, or an error text.
QSet<Message> read_messages(const QString& path, QString& error) {
    QSet<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;  // a <context>'s <name> comes before its messages
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            messages.insert({context, xml.readElementText()});
        }
    }
    if (xml.hasError()) {
        error = xml.errorString();
    }
    return messages;
}

}  // namespace

// The build collects the translatable texts into a template; this checks that it is made and
// holds the texts the code marks, under the contexts the code looks them up in.
class TestTranslationTemplate : public QObject {
    Q_OBJECT

    QSet<Message> messages_;

  private slots:
    void initTestCase() {
        const QString path = qEnvironmentVariable("BRIMSNAP_TS_TEMPLATE");
        QVERIFY2(!path.isEmpty(), "BRIMSNAP_TS_TEMPLATE names no file");
        QString error;
        messages_ = read_messages(path, error);
        QVERIFY2(error.isEmpty(), qPrintable(path + ": " + error));
        QVERIFY2(!messages_.isEmpty(), qPrintable(path + " holds no message"));
    }

    // Add a row for each text a change puts through tr() or translate("brimsnap", ...).
    void holds_text_data() {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        const QString free = QStringLiteral("brimsnap");
        QTest::newRow("program name") << free << QString::fromUtf8(APP_NAME);
        QTest::newRow("file error") << free << "Could not create the file \"%1\": %2";
        QTest::newRow("folder error") << free << "Could not create the folder \"%1\": %2";
        QTest::newRow("file in the way") << free << "A file is in the way";
        QTest::newRow("no audio, Linux")
            << free << "Ready. No PulseAudio audio input detected yet.";
        QTest::newRow("no audio, Windows")
            << free << "Ready. No DirectShow audio input detected yet.";
        QTest::newRow("no ffmpeg, Linux")
            << free
            << "FFmpeg was not found. Install FFmpeg or set BRIMSNAP_FFMPEG to the ffmpeg program.";
        QTest::newRow("no ffmpeg, Windows")
            << free << "FFmpeg was not found. Install FFmpeg or set BRIMSNAP_FFMPEG to ffmpeg.exe.";
        QTest::newRow("job cannot start") << "brimsnap::FfmpegJob"
                                          << "Could not start \"%1\": %2";
        QTest::newRow("a button") << free << "Start Recording";
        QTest::newRow("a card") << free << "Export Controls";
        QTest::newRow("a status") << free << "Saved %1 (%2, %3)";
        QTest::newRow("a question") << free << "Stop this recording and delete the clip file?";
        QTest::newRow("a form's refusal")
            << free << "Choose a valid source video before creating a GIF.";
        QTest::newRow("a recorder's failure")
            << free << "The recording failed: \"%1\" holds no playable video.";
        QTest::newRow("a shortcut taken") << "brimsnap::GlobalShortcuts"
                                          << "Shortcut %1 is taken by another program";
        QTest::newRow("the countdown") << "brimsnap::RecordingSession"
                                       << "Countdown cancelled";
        const QString overlay = QStringLiteral("brimsnap::RegionOverlay");
        QTest::newRow("the idle banner")
            << overlay
            << QString::fromUtf8(
                   "READY • Drag to move • Drag edges to resize • Double-click to hide");
        QTest::newRow("the recording banner")
            << overlay
            << QString::fromUtf8("RECORDING • Brimsnap is capturing this area right now");
        QTest::newRow("the paused banner")
            << overlay
            << QString::fromUtf8("PAUSED • Recording is paused • Use mini bar to resume or stop");
    }
    void holds_text() {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QVERIFY2(messages_.contains({context, source}),
                 qPrintable(QStringLiteral("no \"%1\" in context %2").arg(source, context)));
    }

    // The texts the program shows are the ones in the template: looked up in the same context
    // they come back unchanged while no translation is loaded.
    void platform_texts_are_looked_up_as_marked() {
        for (const char* text : {APP_NAME, platform_texts().no_audio_input_status,
                                 platform_texts().ffmpeg_not_found}) {
            QVERIFY(messages_.contains({QStringLiteral("brimsnap"), QString::fromUtf8(text)}));
            QCOMPARE(ui_text(text), QString::fromUtf8(text));
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestTranslationTemplate test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_translation_template.moc"
