#include "render/RunVideo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "render/Encoder.h"
#include "render/OffscreenRenderer.h"

namespace render {
namespace {

int requireBody(const mjModel* model, const std::string& name) {
  const int id = bodyId(model, name);
  if (id < 0) throw std::runtime_error("render: the model has no body \"" + name + "\"");
  return id;
}

std::string frameName(const std::string& pattern, int n) {
  char name[4096];
  std::snprintf(name, sizeof name, pattern.c_str(), n);
  return name;
}

}  // namespace

RunVideoResult renderRun(const mjModel* model, const StateRecording& recording,
                         const RunVideoOptions& options) {
  if (recording.frames() == 0) throw std::runtime_error("render: the run recorded no frames");
  OffscreenRenderer renderer(model, options.width, options.height);
  RunVideoResult result;

  if (!options.video.empty()) {
    View follow;
    follow.body = requireBody(model, options.followBody);
    follow.distance = options.followDistance;
    const double period = recording.interval() * model->opt.timestep;
    const int fps = std::max(1, static_cast<int>(std::lround(1.0 / period)));
    Encoder video(options.video, renderer.width(), renderer.height(), fps);
    for (std::size_t i = 0; i < recording.frames(); ++i)
      video.write(renderer.draw(recording.qpos(i), follow));
    video.finish();
    result.videoFrames = static_cast<int>(recording.frames());
  }

  if (!options.framePattern.empty() && options.frameCount > 0) {
    View mounted;
    mounted.kind = View::Mounted;
    mounted.body = requireBody(model, options.cameraBody);
    Encoder images(options.framePattern, renderer.width(), renderer.height(), 1);
    const std::size_t last = recording.frames() - 1;
    for (int k = 0; k < options.frameCount; ++k) {
      const std::size_t i = options.frameCount == 1 ? last : last * k / (options.frameCount - 1);
      images.write(renderer.draw(recording.qpos(i), mounted));
      result.frames.push_back(frameName(options.framePattern, k + 1));
    }
    images.finish();
  }
  return result;
}

}  // namespace render
