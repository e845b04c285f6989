#include "gif/gif_exporter.h"

namespace brimsnap {

// Placeholder until the export runs as an ffmpeg job.
GifExporter::GifExporter(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("gif_exporter"));
    qRegisterMetaType<GifExportResult>();
}

GifExporter::~GifExporter() = default;

bool GifExporter::running() const {
    return false;
}

bool GifExporter::start(const QString& /*ffmpeg*/, const GifRequest& /*request*/) {
    return false;
}

void GifExporter::cancel() {}

}  // namespace brimsnap
