#include "platform/compositing.h"

namespace brimsnap {

// Desktop composition can't be turned off since Windows 8: layered windows always blend.
bool compositing_active() {
    return true;
}

}  // namespace brimsnap
