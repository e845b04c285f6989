#include <QTimer>

#include "platform/screencast_portal.h"

namespace brimsnap {

namespace {

// Windows has no ScreenCast portal; gdigrab and ddagrab read the screen there.
class UnavailablePortal final : public ScreencastPortal {
  public:
    using ScreencastPortal::ScreencastPortal;

    void start(const ScreencastRequest& /*request*/) override {
        QTimer::singleShot(0, this, [this] {
            ScreencastStart result;
            result.error = no_screencast_portal_text();
            emit finished(result);
        });
    }
    void close() override {}
};

}  // namespace

bool screencast_portal_present() {
    return false;
}

std::unique_ptr<ScreencastPortal> make_screencast_portal(const QString& /*bus_address*/,
                                                         QObject* parent) {
    return std::make_unique<UnavailablePortal>(parent);
}

}  // namespace brimsnap
