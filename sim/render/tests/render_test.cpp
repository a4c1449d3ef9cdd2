// Offscreen pictures of a small run: a box that falls onto a textured floor
// and slides, seen by a camera that follows it and by one mounted on it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "render/OffscreenRenderer.h"
#include "render/RunVideo.h"
#include "render/StateRecording.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/process.h"

namespace {

const char kScene[] = R"(
<mujoco>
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
      <body name="eye" pos="0.1 0 0.05"/>
    </body>
  </worldbody>
</mujoco>)";

struct ModelDeleter {
  void operator()(mjModel* m) const { mj_deleteModel(m); }
};
struct DataDeleter {
  void operator()(mjData* d) const { mj_deleteData(d); }
};

std::unique_ptr<mjModel, ModelDeleter> loadScene() {
  mjVFS vfs;
  mj_defaultVFS(&vfs);
  const int size = static_cast<int>(std::strlen(kScene));
  mj_makeEmptyFileVFS(&vfs, "scene.xml", size);
  std::memcpy(vfs.filedata[mj_findFileVFS(&vfs, "scene.xml")], kScene, size);
  char error[1000] = "";
  std::unique_ptr<mjModel, ModelDeleter> model(mj_loadXML("scene.xml", &vfs, error, sizeof error));
  mj_deleteVFS(&vfs);
  EXPECT_TRUE(model) << error;
  return model;
}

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
    model = loadScene();
    ASSERT_TRUE(model);
    data.reset(mj_makeData(model.get()));
    dir = testsupport::tempDir("render");
  }
  void TearDown() override { testsupport::removeTree(dir); }

  // One second of the box falling and sliding, one frame every 33 steps.
  render::StateRecording record() {
    render::StateRecording recording(model.get(), 33, 1000);
    data->qvel[0] = 1.5;
    for (int step = 0; step < 1000; ++step) {
      mj_step(model.get(), data.get());
      recording.offer(data.get());
    }
    return recording;
  }

  std::unique_ptr<mjModel, ModelDeleter> model;
  std::unique_ptr<mjData, DataDeleter> data;
  std::string dir;
};

TEST_F(Render, RunGivesAVideoAndFramesThatShowTheMotion) {
  const render::StateRecording recording = record();
  ASSERT_EQ(recording.frames(), 31u);

  render::RunVideoOptions options;
  options.video = dir + "/run.mp4";
  options.framePattern = dir + "/eye-%02d.png";
  options.followBody = "box";
  options.cameraBody = "eye";
  options.width = 320;
  options.height = 240;
  options.frameCount = 3;
  const render::RunVideoResult result = render::renderRun(model.get(), recording, options);

  EXPECT_EQ(result.videoFrames, 31);
  EXPECT_EQ(probe(options.video, "stream=width,height,nb_read_frames"), "320\n240\n31\n");
  ASSERT_EQ(result.frames.size(), 3u);
  for (const std::string& frame : result.frames) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(probe(frame, "stream=codec_name,width,height"), "png\n320\n240\n");
  }
  // The box moved between the first and the last frame, so its camera saw
  // something else.
  EXPECT_NE(testsupport::readFile(result.frames.front()),
            testsupport::readFile(result.frames.back()));
}

TEST_F(Render, FollowingCameraDrawsTheSceneNotAnEmptyImage) {
  render::OffscreenRenderer renderer(model.get(), 64, 48);
  mj_forward(model.get(), data.get());
  render::View view;
  view.body = render::bodyId(model.get(), "box");
  const std::vector<unsigned char>& rgb = renderer.draw(data->qpos, view);
  ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
  int brightest = 0, darkest = 255;
  for (unsigned char c : rgb) {
    brightest = std::max<int>(brightest, c);
    darkest = std::min<int>(darkest, c);
  }
  EXPECT_GT(brightest - darkest, 100) << "the image is flat";
}

TEST_F(Render, RecordingCopiesWithoutAllocatingAndStopsWhenFull) {
  render::StateRecording recording(model.get(), 2, 3);
  const long allocations = testsupport::allocationsDuring([&] {
    for (int step = 0; step < 10; ++step) {
      mj_step(model.get(), data.get());
      recording.offer(data.get());
    }
  });
  EXPECT_EQ(allocations, 0);
  ASSERT_EQ(recording.frames(), 3u);
  // Frames of steps 1, 3 and 5: the last one holds the state after step 5.
  EXPECT_DOUBLE_EQ(recording.time(2), 5 * model->opt.timestep);
}

TEST_F(Render, ErrorsNameWhatIsWrong) {
  render::StateRecording empty(model.get(), 1, 10);
  render::StateRecording one(model.get(), 1, 10);
  one.offer(data.get());
  struct Case {
    const char* name;
    const render::StateRecording* recording;
    std::string followBody;
    int width;
    const char* message;
  } cases[] = {
      {"empty recording", &empty, "box", 64, "recorded no frames"},
      {"unknown body", &one, "nobody", 64, "no body \"nobody\""},
      {"larger than the buffer", &one, "box", 4096, "does not fit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    render::RunVideoOptions options;
    options.video = dir + "/x.mp4";
    options.followBody = c.followBody;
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
