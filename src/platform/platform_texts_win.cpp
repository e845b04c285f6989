#include "platform/platform_texts.h"

namespace brimsnap {

const PlatformTexts& platform_texts() {
    return WINDOWS_TEXTS;
}

}  // namespace brimsnap
