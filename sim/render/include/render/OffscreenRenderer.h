// Renders a MuJoCo model offscreen, with no display: an OSMesa context in
// memory, MuJoCo's own renderer drawing into its offscreen buffer, and the
// pixels read back as RGB rows, bottom row first (OpenGL's order).
//
// A frame is seen from one of the model's cameras (a camera that tracks the
// robot, one mounted on its head). The renderer keeps a data object of its
// own: a frame is drawn from a set of positions (a recorded frame) after
// forward kinematics, so it never touches a running simulation's state. One renderer belongs to one
// thread; its OSMesa context is made current on every draw, so several renderers may take turns on
// that thread.
#ifndef RENDER_OFFSCREEN_RENDERER_H
#define RENDER_OFFSCREEN_RENDERER_H

#include <string>
#include <vector>

#include <mujoco/mujoco.h>

namespace render {

class OffscreenRenderer {
 public:
  // A renderer of `width` x `height` pixels; both must fit the model's
  // offscreen buffer (visual/global offwidth and offheight).
  OffscreenRenderer(const mjModel* model, int width, int height);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  int width() const { return m_width; }
  int height() const { return m_height; }

  // Draws the model at positions `qpos` (model->nq values) seen from the
  // model's camera `camera` (an id, see cameraId); returns width * height * 3
  // bytes, valid until the next draw.
  const std::vector<unsigned char>& draw(const mjtNum* qpos, int camera);

 private:
  void makeCurrent();

  const mjModel* m_model;
  int m_width;
  int m_height;
  mjData* m_data = nullptr;
  void* m_gl = nullptr;  // the OSMesa context
  std::vector<unsigned char> m_window;
  std::vector<unsigned char> m_rgb;
  mjvScene m_scene;
  mjvCamera m_camera;
  mjvOption m_option;
  mjrContext m_context;
};

// The id of the model's camera `name`; throws std::runtime_error naming it
// when the model has no such camera.
int cameraId(const mjModel* model, const std::string& name);

}  // namespace render

#endif
