#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace brimsnap {

class ClipJoin;

// Finds the leftovers of recordings that never finished (the recorder and the program ended
// together, the power lost) in a clip folder and joins each into its clip. Parts a running
// recorder holds are left alone, and so is every part that could not be joined.
class ClipRecovery : public QObject {
    Q_OBJECT

  public:
    explicit ClipRecovery(QObject* parent = nullptr);

    // Scans folder and joins what it finds, one after another; from the event loop.
    void start(const QString& ffmpeg, const QString& folder);
    // A parts folder recovery leaves alone, and why.
    struct Refusal {
        QString parts_dir;
        QString reason;
    };
    // The parts folders in folder that no live recorder holds; those it can't trust go to
    // refused.
    static QStringList leftovers(const QString& folder, QList<Refusal>* refused = nullptr);

  signals:
    void recovered(const QString& clip);
    void recovery_failed(const QString& parts_dir, const QString& error);
    // Every leftover found has been tried.
    void done();

  private:
    void next();
    // Why the journal can't be followed ("" when it can), and the clip it is joined into; no
    // clip when it recorded nothing, and what the recorder left of it is then gone.
    QString check_journal(const QString& parts, QString& clip);

    ClipJoin* join_ = nullptr;
    QString ffmpeg_;
    QString folder_;
    QStringList queue_;
    QList<Refusal> refused_;
    int waits_ = 0;
};

}  // namespace brimsnap
