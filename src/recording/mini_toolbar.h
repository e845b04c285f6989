#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace brimsnap {

class BrimsnapApp;

// The small bar that stays on screen while a recording runs.
class MiniToolbar : public QWidget {
    Q_OBJECT

  public:
    explicit MiniToolbar(BrimsnapApp& app);

    void refresh(bool paused);
    void show();

    QLabel* state_label = nullptr;
    QPushButton* pause_button = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* delete_button = nullptr;

  private:
    BrimsnapApp& app_;
    QFrame* frame_ = nullptr;
};

}  // namespace brimsnap
