// The recording of a run's states: taken in the step without allocating,
// saved as text and read back. (Kept apart from the rendering tests: the
// allocation counter replaces operator new for the whole program, which the
// OpenGL driver's own allocator does not expect.)
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/StateRecording.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/process.h"

namespace {

// A box that falls onto a floor: seven positions (its free joint).
const char kScene[] = R"(<mujoco>
  <option timestep="0.001"/>
  <worldbody>
    <geom type="plane" size="5 5 .1"/>
    <body name="box" pos="0 0 0.5">
      <freejoint/>
      <geom type="box" size=".1 .1 .1"/>
    </body>
  </worldbody>
</mujoco>)";

struct ModelDeleter {
  void operator()(mjModel* m) const { mj_deleteModel(m); }
};
struct DataDeleter {
  void operator()(mjData* d) const { mj_deleteData(d); }
};

// Gives each test its own directory, with a model loaded from kScene and a data object to step.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testsupport::tempDir("recording");
    scene = dir + "/scene.xml";
    testsupport::writeFile(scene, kScene);
    char error[1000] = "";
    model.reset(mj_loadXML(scene.c_str(), nullptr, error, sizeof error));
    // A fatal failure in SetUp keeps the test body from running with a null model.
    ASSERT_TRUE(model) << error;
    data.reset(mj_makeData(model.get()));
  }
  void TearDown() override { testsupport::removeTree(dir); }

  std::string dir;
  std::string scene;
  std::unique_ptr<mjModel, ModelDeleter> model;
  // Declared after the model, so it is destroyed first.
  std::unique_ptr<mjData, DataDeleter> data;
};

TEST_F(Recording, RecordingCopiesWithoutAllocatingStopsWhenFullAndReadsBack) {
  // An interval of 2 and room for 3 frames: ten steps offer five frames, and the last two, after
  // steps 8 and 10, must be dropped.
  render::StateRecording recording(model.get(), 2, 3);
  // A sideways speed makes x change along with the falling height, so the frames differ in more
  // than one position.
  data->qvel[0] = 1.5;
  // The count covers mj_step as well as offer(), so an allocation in either one fails the test.
  const long allocations = testsupport::allocationsDuring([&] {
    for (int step = 0; step < 10; ++step) {
      mj_step(model.get(), data.get());
      recording.offer(data.get());
    }
  });
  EXPECT_EQ(allocations, 0);
  ASSERT_EQ(recording.frames(), 3u);
  // Frames after steps 2, 4 and 6.
  EXPECT_DOUBLE_EQ(recording.time(2), 6 * model->opt.timestep);

  recording.save(dir + "/states");
  const render::StateRecording back = render::StateRecording::load(dir + "/states", model.get());
  ASSERT_EQ(back.frames(), 3u);
  EXPECT_EQ(back.interval(), 2);
  // Exact equality is fair here because the timestep is written with 17 significant digits.
  EXPECT_EQ(back.timestep(), model->opt.timestep);
  // Positions are saved with nine significant digits. Those of this scene stay near 1 or below, so
  // the rounding remains under 1e-8.
  for (int k = 0; k < model->nq; ++k) EXPECT_NEAR(back.qpos(2)[k], recording.qpos(2)[k], 1e-8) << k;
}

TEST_F(Recording, ReadingABrokenFileNamesTheFileAndTheLine) {
  // Each case is a whole file and the text its error must contain. The messages begin at the file
  // name, since the temporary directory before it varies. In the short line, reading stops after
  // two of seven positions; in the last case it stops at x, before the remaining values are looked
  // at.
  struct LoadCase {
    const char* name;
    const char* content;
    const char* message;
  } loads[] = {
      {"no header", "0,1,2\n", "states: line 1: not a recording of states"},
      {"other model", "# states nq=3 interval=1 timestep=0.001\n",
       "states: line 1: 3 positions, but the model has 7"},
      {"short line", "# states nq=7 interval=1 timestep=0.001\n0.001,0,0,0.5,1,0,0,0\n0.002,0,0\n",
       "states: line 3: not 7 positions after a time"},
      {"not a number", "# states nq=7 interval=1 timestep=0.001\n0.001,0,0,x,1,0,0,0\n",
       "states: line 2: not 7 positions after a time"},
  };
  for (const LoadCase& c : loads) {
    // Adds the case's name to a failure, which the shared loop would otherwise leave unclear.
    SCOPED_TRACE(c.name);
    testsupport::writeFile(dir + "/states", c.content);
    try {
      render::StateRecording::load(dir + "/states", model.get());
      // Reached only when load() accepted the broken file. It records a failure without throwing,
      // so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
