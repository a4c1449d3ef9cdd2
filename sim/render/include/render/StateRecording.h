// A recording of a MuJoCo simulation's positions, taken while it runs, so
// that its frames can be rendered after the run instead of inside the step.
//
// Storage for every frame is made in the constructor: `offer()` runs on the
// simulation's thread once per step, copies the positions after every
// `interval`-th step while room is left, and never allocates, locks or
// blocks; once full it keeps the frames it has. Read it after the run, or
// from the same thread.
//
// A recording is saved as text: one line "# states nq=N interval=I
// timestep=T", then one line per frame, its simulated time and its N
// positions separated by commas.
#ifndef RENDER_STATE_RECORDING_H
#define RENDER_STATE_RECORDING_H

#include <cstddef>
#include <string>
#include <vector>

#include <mujoco/mujoco.h>

namespace render {

class StateRecording {
 public:
  // One frame after every `interval` steps of `model`, at most `capacity`.
  StateRecording(const mjModel* model, int interval, std::size_t capacity);

  // Called after each simulation step with that step's state.
  void offer(const mjData* data) noexcept;

  std::size_t frames() const { return m_frames; }
  int positions() const { return m_nq; }
  int interval() const { return m_interval; }
  double timestep() const { return m_timestep; }
  // Positions (positions() values) and simulated time of frame i < frames().
  const mjtNum* qpos(std::size_t i) const { return m_qpos.data() + i * m_nq; }
  mjtNum time(std::size_t i) const { return m_time[i]; }

  // Writes the frames to `path`; throws std::runtime_error naming the file.
  void save(const std::string& path) const;
  // Reads a saved recording of `model`; throws std::runtime_error naming the
  // file and the line when it is not one, or not of this model.
  static StateRecording load(const std::string& path, const mjModel* model);

 private:
  StateRecording(int nq, int interval, double timestep, std::size_t capacity);

  int m_nq;
  int m_interval;
  double m_timestep;
  std::size_t m_capacity;
  std::size_t m_frames = 0;
  long m_steps = 0;
  std::vector<mjtNum> m_qpos;
  std::vector<mjtNum> m_time;
};

}  // namespace render

#endif
