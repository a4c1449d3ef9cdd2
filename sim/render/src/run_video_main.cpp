// run-video: the pictures of a physics run, made after it from the states
// that plant-sim recorded (--record): a video from the model's camera that
// follows the robot, and a few PNG frames from its head camera.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "render/RunVideo.h"
#include "render/StateRecording.h"

namespace {

// Lets unique_ptr release the model through MuJoCo, which allocated it.
struct ModelDeleter {
  void operator()(mjModel* m) const { mj_deleteModel(m); }
};

}  // namespace

// Parses the options, loads the model, then loads the states, in that order because load()
// compares the recording with the model's position count. A failed load or render prints one
// message and returns 1.
int main(int argc, char** argv) {
  CLI::App app{"Renders a recorded physics run offscreen: a video and a few still frames."};
  app.set_version_flag("--version", "run-video " TABRIMON_VERSION);
  std::string model_file;
  std::string states_file;
  render::RunVideoOptions o;
  // Set before the options are declared, because capture_default_str() records the value present
  // when it is called for the help text.
  o.videoCamera = "follow";
  o.frameCamera = "head";
  app.add_option("--model", model_file,
                 "the run's MJCF model (plant-sim writes it beside the states)")
      ->required();
  app.add_option("--states", states_file, "the states plant-sim recorded (--record)")->required();
  // Neither output is required; one left out stays empty, and renderRun skips it.
  app.add_option("--video", o.video, "the video to write, e.g. robot.mp4");
  app.add_option("--frames", o.framePattern, "the still frames to write, e.g. head-%02d.png");
  app.add_option("--count", o.frameCount, "how many still frames, spread over the run")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));
  app.add_option("--video-camera", o.videoCamera, "the model's camera for the video")
      ->capture_default_str();
  app.add_option("--frame-camera", o.frameCamera, "the model's camera for the frames")
      ->capture_default_str();
  // No range is checked here: the renderer's constructor rejects a size that is below 1 or exceeds
  // the model's offscreen buffer.
  app.add_option("--width", o.width, "image width in pixels")->capture_default_str();
  app.add_option("--height", o.height, "image height in pixels")->capture_default_str();
  // The macro returns from main itself, for a parse error as well as for --help and --version.
  CLI11_PARSE(app, argc, argv);

  char error[1000] = "";
  std::unique_ptr<mjModel, ModelDeleter> model(
      mj_loadXML(model_file.c_str(), nullptr, error, sizeof error));
  // mj_loadXML reports failure by a null model and puts the reason in the error buffer.
  if (!model) {
    std::cerr << "run-video: " << model_file << ": " << error << std::endl;
    return 1;
  }
  try {
    const render::StateRecording states = render::StateRecording::load(states_file, model.get());
    const render::RunVideoResult result = render::renderRun(model.get(), states, o);
    if (!o.video.empty())
      std::cout << o.video << ": " << result.videoFrames << " frames" << std::endl;
    // The paths go to standard output one per line, while errors go to standard error, so the list
    // can be read by another program.
    for (const std::string& frame : result.frames) std::cout << frame << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "run-video: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
