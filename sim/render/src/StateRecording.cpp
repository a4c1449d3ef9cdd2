#include "render/StateRecording.h"

#include <algorithm>
#include <stdexcept>

namespace render {

StateRecording::StateRecording(const mjModel* model, int interval, std::size_t capacity)
    : m_nq(model ? model->nq : 0), m_interval(interval), m_capacity(capacity) {
  if (!model) throw std::invalid_argument("state recording: no model");
  if (interval < 1)
    throw std::invalid_argument("state recording: interval must be at least 1 step");
  m_qpos.resize(capacity * static_cast<std::size_t>(m_nq));
  m_time.resize(capacity);
}

void StateRecording::offer(const mjData* data) noexcept {
  if (m_steps++ % m_interval != 0 || m_frames == m_capacity) return;
  std::copy(data->qpos, data->qpos + m_nq, m_qpos.begin() + m_frames * m_nq);
  m_time[m_frames] = data->time;
  ++m_frames;
}

}  // namespace render
