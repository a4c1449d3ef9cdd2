// The pictures of one run, made after it from its recording: a video seen
// from one of the model's cameras (one that follows the robot's base) and a
// few PNG frames from another (the robot's head camera), spread evenly over
// the run. The video plays at the speed of the simulation.
#ifndef RENDER_RUN_VIDEO_H
#define RENDER_RUN_VIDEO_H

#include <string>
#include <vector>

#include <mujoco/mujoco.h>

#include "render/StateRecording.h"

namespace render {

struct RunVideoOptions {
  std::string video;         // e.g. run/robot.mp4; empty for none
  std::string framePattern;  // e.g. run/head-%02d.png; empty for none
  std::string videoCamera;   // the model's camera the video is seen from
  std::string frameCamera;   // the model's camera the frames are seen from
  int width = 640;
  int height = 480;
  int frameCount = 4;  // PNG frames, the first and the last included
};

struct RunVideoResult {
  int videoFrames = 0;
  std::vector<std::string> frames;  // the PNG files written
};

// Renders `recording` of `model`; throws std::runtime_error (naming what
// failed) when a camera is unknown, the recording is empty, or ffmpeg fails.
RunVideoResult renderRun(const mjModel* model, const StateRecording& recording,
                         const RunVideoOptions& options);

}  // namespace render

#endif
