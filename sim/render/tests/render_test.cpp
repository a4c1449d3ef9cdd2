// Offscreen pictures of a small run: a box that falls onto a textured floor
// and slides, seen by a camera that tracks it and by one mounted on it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/OffscreenRenderer.h"
#include "render/RunVideo.h"
#include "render/StateRecording.h"
#include "testsupport/process.h"

namespace {

// Checks the render code at three levels: the RUN_VIDEO program end to end, OffscreenRenderer on a
// single pose, and the error messages of renderRun. The fixture writes this scene to a temporary
// folder and loads it, so the separate program and the test work from the same file. record()
// steps the fixture's data and returns the states, which reach the program through a saved file.
// The results are measured with ffprobe or by their bytes, not compared with stored pictures. The
// 640 by 480 offscreen size set here limits how large a picture the tests can ask for.
const char kScene[] = R"(<mujoco>
  <option timestep="0.001"/>
  <visual><global offwidth="640" offheight="480"/></visual>
  <asset>
    <texture name="grid" type="2d" builtin="checker" rgb1=".2 .3 .4" rgb2=".8 .8 .8" width="256" height="256"/>
    <material name="grid" texture="grid" texrepeat="8 8"/>
  </asset>
  <worldbody>
    <light pos="0 0 4" dir="0 0 -1"/>
    <geom type="plane" size="5 5 .1" material="grid"/>
    <body name="box" pos="0 0 0.5">
      <freejoint/>
      <geom type="box" size=".1 .1 .1" rgba="1 .2 .1 1"/>
      <camera name="follow" mode="trackcom" pos="-2 -2 1.5" xyaxes="0.707 -0.707 0 0.3 0.3 0.9"/>
      <camera name="eye" pos="0.11 0 0.05" xyaxes="0 -1 0 0 0 1"/>
    </body>
  </worldbody>
</mujoco>)";

// Lets unique_ptr free the model through MuJoCo's own function, since mj_loadXML did not create it
// with new.
struct ModelDeleter {
  void operator()(mjModel* m) const { mj_deleteModel(m); }
};
struct DataDeleter {
  void operator()(mjData* d) const { mj_deleteData(d); }
};

// Returns the bare values of the entries, one per line, in the order ffprobe prints them. Counting
// frames makes it decode the stream, so nb_read_frames is a real count and not a header field.
std::string probe(const std::string& file, const std::string& entries) {
  testsupport::Process ffprobe({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                "-show_entries", entries, "-of",
                                "default=noprint_wrappers=1:nokey=1", file});
  ffprobe.wait(30);
  return ffprobe.out();
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::tempDir("render");
    scene = dir + "/scene.xml";
    testsupport::writeFile(scene, kScene);
    // Starts as an empty string so that the assertion below prints a valid text even if the loader
    // leaves it alone.
    char error[1000] = "";
    model.reset(mj_loadXML(scene.c_str(), nullptr, error, sizeof error));
    ASSERT_TRUE(model) << error;
    data.reset(mj_makeData(model.get()));
  }
  void TearDown() override { testsupport::removeTree(dir); }

  // One second of the box falling and sliding, a frame after every 33 steps.
  render::StateRecording record() {
    // 1000 steps with a frame after every 33 give 30 frames, the last at step 990; the video test
    // expects exactly that number.
    render::StateRecording recording(model.get(), 33, 1000);
    // The free joint's first velocity component is linear, along world x, so the box slides as
    // well as falls.
    data->qvel[0] = 1.5;
    for (int step = 0; step < 1000; ++step) {
      mj_step(model.get(), data.get());
      recording.offer(data.get());
    }
    return recording;
  }

  std::string dir;
  std::string scene;
  std::unique_ptr<mjModel, ModelDeleter> model;
  std::unique_ptr<mjData, DataDeleter> data;
};

TEST_F(Render, RunVideoMakesAVideoAndFramesThatShowTheMotion) {
  record().save(dir + "/states");
  testsupport::Process program({RUN_VIDEO, "--model", scene, "--states", dir + "/states", "--video",
                                dir + "/run.mp4", "--frames", dir + "/eye-%02d.png", "--count", "3",
                                "--frame-camera", "eye", "--width", "320", "--height", "240"});
  // Waiting for the exit comes first: the output and the files are complete only once the program
  // has ended.
  ASSERT_EQ(testsupport::exitCode(program.wait(60)), 0) << program.err();
  EXPECT_EQ(program.out(), dir + "/run.mp4: 30 frames\n" + dir + "/eye-01.png\n" + dir +
                               "/eye-02.png\n" + dir + "/eye-03.png\n");

  EXPECT_EQ(probe(dir + "/run.mp4", "stream=width,height,nb_read_frames"), "320\n240\n30\n");
  for (const char* frame : {"/eye-01.png", "/eye-02.png", "/eye-03.png"}) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(probe(dir + frame, "stream=codec_name,width,height"), "png\n320\n240\n");
  }
  // The box moved between the first and the last frame, so its camera saw
  // something else.
  EXPECT_NE(testsupport::readFile(dir + "/eye-01.png"), testsupport::readFile(dir + "/eye-03.png"));
}

TEST_F(Render, TrackingCameraDrawsTheSceneNotAnEmptyImage) {
  render::OffscreenRenderer renderer(model.get(), 64, 48);
  const std::vector<unsigned char>& rgb =
      renderer.draw(data->qpos, render::cameraId(model.get(), "follow"));
  ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
  // The extremes start at the opposite ends of the byte range, so the first byte replaces both. An
  // image of one grey level then gives a difference of 0.
  int brightest = 0, darkest = 255;
  for (unsigned char c : rgb) {
    brightest = std::max<int>(brightest, c);
    darkest = std::min<int>(darkest, c);
  }
  EXPECT_GT(brightest - darkest, 100) << "the image is flat";
}

TEST_F(Render, ErrorsNameWhatIsWrong) {
  // Never offered a state, so it holds no frames, while the other recording gets one; each case
  // below thus has a single thing wrong with it.
  render::StateRecording empty(model.get(), 1, 10);
  render::StateRecording one(model.get(), 1, 10);
  one.offer(data.get());
  struct RenderCase {
    const char* name;
    const render::StateRecording* recording;
    std::string camera;
    int width;
    const char* message;
  } renders[] = {
      {"empty recording", &empty, "follow", 64, "recorded no frames"},
      {"unknown camera", &one, "nobody", 64, "no camera \"nobody\""},
      {"larger than the buffer", &one, "follow", 4096, "does not fit"},
  };
  for (const RenderCase& c : renders) {
    SCOPED_TRACE(c.name);
    render::RunVideoOptions options;
    options.video = dir + "/x.mp4";
    options.videoCamera = c.camera;
    // 4096 exceeds the scene's 640 pixel offscreen width, while 64 by 48 fits.
    options.width = c.width;
    options.height = 48;
    try {
      render::renderRun(model.get(), *c.recording, options);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
