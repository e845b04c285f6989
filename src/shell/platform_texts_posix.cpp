#include "shell/constants.h"

namespace brimsnap {

const PlatformTexts& platform_texts() {
    return LINUX_TEXTS;
}

}  // namespace brimsnap
