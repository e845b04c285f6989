#pragma once

namespace brimsnap {

// Runs one GIF export's ffmpeg on its own thread. Destroying it ends a running export.
class GifExportWorker {
  public:
    virtual ~GifExportWorker() = default;
};

}  // namespace brimsnap
