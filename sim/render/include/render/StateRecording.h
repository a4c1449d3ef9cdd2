// A recording of a MuJoCo simulation's positions, taken while it runs, so
// that its frames can be rendered after the run instead of inside the step.
//
// Storage for every frame is made in the constructor: `offer()` runs on the
// simulation's thread once per step, copies the positions every `interval`
// steps while room is left, and never allocates, locks or blocks; once full
// it keeps the frames it has. Read it after the run, or from the same thread.
#ifndef RENDER_STATE_RECORDING_H
#define RENDER_STATE_RECORDING_H

#include <cstddef>
#include <vector>

#include <mujoco/mujoco.h>

namespace render {

class StateRecording {
 public:
  // One frame every `interval` steps of `model`, at most `capacity` frames.
  StateRecording(const mjModel* model, int interval, std::size_t capacity);

  // Called after each simulation step with that step's state.
  void offer(const mjData* data) noexcept;

  std::size_t frames() const { return m_frames; }
  int positions() const { return m_nq; }
  int interval() const { return m_interval; }
  // Positions (model->nq values) and simulated time of frame i < frames().
  const mjtNum* qpos(std::size_t i) const { return m_qpos.data() + i * m_nq; }
  mjtNum time(std::size_t i) const { return m_time[i]; }

 private:
  int m_nq;
  int m_interval;
  std::size_t m_capacity;
  std::size_t m_frames = 0;
  long m_steps = 0;
  std::vector<mjtNum> m_qpos;
  std::vector<mjtNum> m_time;
};

}  // namespace render

#endif
