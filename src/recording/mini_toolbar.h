#pragma once

#include <QWidget>

namespace brimsnap {

class BrimsnapApp;

// The small bar that stays on screen while a recording runs.
class MiniToolbar : public QWidget {
    Q_OBJECT

  public:
    explicit MiniToolbar(BrimsnapApp& app);

    void refresh(bool paused);
    void show();

  private:
    BrimsnapApp& app_;
};

}  // namespace brimsnap
