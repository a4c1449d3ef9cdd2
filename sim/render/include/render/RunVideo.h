// The pictures of one run, made after it from its recording: a video from a
// camera that follows a body (the robot's base) and a few PNG frames seen
// from a body-mounted camera (the robot's head camera), spread evenly over
// the run.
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
  std::string followBody;    // the body the video's camera follows
  std::string cameraBody;    // the body the frames are seen from
  int width = 640;
  int height = 480;
  int frameCount = 4;  // PNG frames from the mounted camera
  double followDistance = 3.0;
};

struct RunVideoResult {
  int videoFrames = 0;
  std::vector<std::string> frames;  // the PNG files written
};

// Renders `recording` of `model`; throws std::runtime_error (naming what
// failed) when a body is unknown, the recording is empty, or ffmpeg fails.
RunVideoResult renderRun(const mjModel* model, const StateRecording& recording,
                         const RunVideoOptions& options);

}  // namespace render

#endif
