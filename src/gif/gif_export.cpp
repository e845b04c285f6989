#include "gif/gif_export.h"
#include "shell/app.h"

namespace brimsnap {

void BrimsnapApp::export_gif() {}

}  // namespace brimsnap
