/*
 * Keeps sampled positions in one flat array, nq values per frame, with the times in a parallel
 * array. The constructors size both arrays, offer() fills them in order, and m_frames marks how
 * much is valid. save() and load() carry the filled part through a text file, and load() checks it
 * against the model before accepting it.
 */
#include "render/StateRecording.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace render {

StateRecording::StateRecording(int nq, int interval, double timestep, std::size_t capacity)
    : m_nq(nq), m_interval(interval), m_timestep(timestep), m_capacity(capacity) {
  if (interval < 1)
    throw std::invalid_argument("state recording: interval must be at least 1 step");
  m_qpos.resize(capacity * static_cast<std::size_t>(m_nq));
  m_time.resize(capacity);
}

// The delegated constructor runs before the body, so a null model is replaced by harmless values
// until the check below can throw.
StateRecording::StateRecording(const mjModel* model, int interval, std::size_t capacity)
    : StateRecording(model ? model->nq : 0, interval, model ? model->opt.timestep : 0.0, capacity) {
  if (!model) throw std::invalid_argument("state recording: no model");
}

void StateRecording::offer(const mjData* data) noexcept {
  // The count rises before the test, so an interval of 2 records after steps 2, 4 and 6, not after
  // the first step.
  if (++m_steps % m_interval != 0 || m_frames == m_capacity) return;
  std::copy(data->qpos, data->qpos + m_nq, m_qpos.begin() + m_frames * m_nq);
  m_time[m_frames] = data->time;
  ++m_frames;
}

void StateRecording::save(const std::string& path) const {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "w"), &std::fclose);
  if (!out) throw std::runtime_error("cannot write the states to " + path);
  std::fprintf(out.get(), "# states nq=%d interval=%d timestep=%.17g\n", m_nq, m_interval,
               m_timestep);
  for (std::size_t i = 0; i < m_frames; ++i) {
    std::fprintf(out.get(), "%.17g", m_time[i]);
    // Nine significant digits keep the file small but round the positions, while the 17 used for
    // times and timestep restore a double exactly.
    for (int k = 0; k < m_nq; ++k) std::fprintf(out.get(), ",%.9g", qpos(i)[k]);
    std::fputc('\n', out.get());
  }
  // Closing flushes the buffered text, so its result matters. release() gives up ownership first,
  // or the file would be closed twice.
  if (std::fclose(out.release()) != 0)
    throw std::runtime_error("cannot write the states to " + path);
}

StateRecording StateRecording::load(const std::string& path, const mjModel* model) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::string line;
  int nq = 0, interval = 0;
  double timestep = 0.0;
  if (!std::getline(in, line) ||
      std::sscanf(line.c_str(), "# states nq=%d interval=%d timestep=%lf", &nq, &interval,
                  &timestep) != 3 ||
      interval < 1) {
    throw std::runtime_error(path + ": line 1: not a recording of states");
  }
  if (nq != model->nq) {
    throw std::runtime_error(path + ": line 1: " + std::to_string(nq) +
                             " positions, but the model has " + std::to_string(model->nq));
  }
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // The capacity equals the number of lines, so a loaded recording is full and offer() adds
  // nothing to it.
  StateRecording recording(nq, interval, timestep, lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const char* p = lines[i].c_str();
    char* end = nullptr;
    recording.m_time[i] = std::strtod(p, &end);
    int k = 0;
    // strtod leaves end at p when it finds no number, so the loop stops at a missing value as well
    // as at a missing comma.
    for (; k < nq && end != p && *end == ','; ++k) {
      p = end + 1;
      recording.m_qpos[i * nq + k] = std::strtod(p, &end);
    }
    // k catches too few values, end == p an empty last one, and the final test extra values or
    // trailing text. A blank line fails too.
    if (k != nq || end == p || *end != '\0') {
      throw std::runtime_error(path + ": line " + std::to_string(i + 2) + ": not " +
                               std::to_string(nq) + " positions after a time");
    }
  }
  recording.m_frames = lines.size();
  return recording;
}

}  // namespace render
