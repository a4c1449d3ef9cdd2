/*
 * Replays a recording through one renderer into up to two encoders, first the video and then the
 * stills. An empty output name skips its part. Each encoder is finished before the next part
 * starts, so an ffmpeg failure surfaces as an exception and no result is returned.
 */
#include "render/RunVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "render/Encoder.h"
#include "render/OffscreenRenderer.h"

namespace render {
namespace {

// Repeats the numbering ffmpeg applies to the pattern, which starts at 1: head-%02d.png with n = 1
// gives head-01.png.
std::string frameName(const std::string& pattern, int n) {
  char name[4096];
  std::snprintf(name, sizeof name, pattern.c_str(), n);
  return name;
}

}  // namespace

RunVideoResult renderRun(const mjModel* model, const StateRecording& recording,
                         const RunVideoOptions& options) {
  // Also keeps frames() - 1 below from wrapping around at zero.
  if (recording.frames() == 0) throw std::runtime_error("render: the run recorded no frames");
  OffscreenRenderer renderer(model, options.width, options.height);
  RunVideoResult result;

  if (!options.video.empty()) {
    const int camera = cameraId(model, options.videoCamera);
    const double period = recording.interval() * recording.timestep();
    // An interval of 40 steps of 0.001 s is a period of 0.04 s, hence 25 frames per second.
    // Periods too long for a whole rate are raised to 1.
    const int fps = std::max(1, static_cast<int>(std::lround(1.0 / period)));
    Encoder video(options.video, renderer.width(), renderer.height(), fps);
    for (std::size_t i = 0; i < recording.frames(); ++i)
      video.write(renderer.draw(recording.qpos(i), camera));
    video.finish();
    result.videoFrames = static_cast<int>(recording.frames());
  }

  if (!options.framePattern.empty() && options.frameCount > 0) {
    const int camera = cameraId(model, options.frameCamera);
    Encoder images(options.framePattern, renderer.width(), renderer.height(), 1);
    const std::size_t last = recording.frames() - 1;
    for (int k = 0; k < options.frameCount; ++k) {
      // With 101 frames and a count of 4 this picks 0, 33, 66 and 100. A count of 1 takes the last
      // frame and avoids dividing by zero; a short recording repeats frames.
      const std::size_t i = options.frameCount == 1 ? last : last * k / (options.frameCount - 1);
      images.write(renderer.draw(recording.qpos(i), camera));
      result.frames.push_back(frameName(options.framePattern, k + 1));
    }
    images.finish();
  }
  return result;
}

}  // namespace render
