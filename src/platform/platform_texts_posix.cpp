#include "platform/platform_texts.h"

namespace brimsnap {

const PlatformTexts& platform_texts() {
    return LINUX_TEXTS;
}

}  // namespace brimsnap
