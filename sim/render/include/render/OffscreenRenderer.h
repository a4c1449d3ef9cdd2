// Renders a MuJoCo model offscreen, with no display: an OSMesa context in
// memory, MuJoCo's own renderer drawing into its offscreen buffer, and the
// pixels read back as RGB rows, bottom row first (OpenGL's order).
//
// The renderer keeps a data object of its own: a frame is drawn from a set of
// positions (a recorded frame) after forward kinematics, so it never touches
// a running simulation's state. One renderer belongs to one thread; its OSMesa
// context is made current on every draw, so several renderers may take turns
// on that thread.
#ifndef RENDER_OFFSCREEN_RENDERER_H
#define RENDER_OFFSCREEN_RENDERER_H

#include <string>
#include <vector>

#include <mujoco/mujoco.h>

namespace render {

// Where a frame is seen from.
struct View {
  enum Kind {
    // Looks at `body`'s origin from `distance` metres, at a fixed azimuth
    // and elevation (degrees): a camera that follows the body.
    Follow,
    // Looks out of `body` along its x axis, from its origin: a camera
    // mounted on the body.
    Mounted,
  };
  Kind kind = Follow;
  int body = 0;
  double distance = 3.0;
  double azimuth = 135.0;
  double elevation = -20.0;
};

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

  // Draws the model at positions `qpos` (model->nq values) seen from `view`;
  // returns width * height * 3 bytes, valid until the next draw.
  const std::vector<unsigned char>& draw(const mjtNum* qpos, const View& view);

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

// A body's id by name, or -1.
int bodyId(const mjModel* model, const std::string& name);

}  // namespace render

#endif
