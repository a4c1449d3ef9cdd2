/*
 * Draws one set of positions at a time into an offscreen buffer and hands back the pixels. The
 * constructor makes the OpenGL context, then the MuJoCo objects that depend on it, and the
 * destructor frees them in the reverse dependency order. Each draw() makes the context current,
 * recomputes the poses in the renderer's own mjData, rebuilds the scene and reads the image into a
 * reused buffer.
 */
#include "render/OffscreenRenderer.h"

#include <GL/osmesa.h>

#include <algorithm>
#include <stdexcept>

namespace render {
namespace {

constexpr int kMaxGeoms = 2000;

}  // namespace

OffscreenRenderer::OffscreenRenderer(const mjModel* model, int width, int height)
    : m_model(model), m_width(width), m_height(height) {
  if (!model) throw std::invalid_argument("renderer: no model");
  // The image is drawn into a corner of the offscreen buffer, whose size the model fixes, so a
  // larger image has no room.
  if (width < 1 || height < 1 || width > model->vis.global.offwidth ||
      height > model->vis.global.offheight) {
    throw std::invalid_argument("renderer: " + std::to_string(width) + "x" +
                                std::to_string(height) +
                                " does not fit the model's offscreen buffer of " +
                                std::to_string(model->vis.global.offwidth) + "x" +
                                std::to_string(model->vis.global.offheight));
  }
  // The numbers ask for 24 depth bits, 8 stencil bits and no accumulation buffer.
  OSMesaContext gl = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
  if (!gl) throw std::runtime_error("renderer: cannot create an OSMesa context");
  m_gl = gl;
  // The window buffer is only where the context lives; MuJoCo draws into its
  // own offscreen framebuffer.
  m_window.resize(static_cast<std::size_t>(model->vis.global.offwidth) *
                  model->vis.global.offheight * 4);
  m_rgb.resize(static_cast<std::size_t>(width) * height * 3);
  mjv_defaultScene(&m_scene);
  mjv_defaultCamera(&m_camera);
  mjv_defaultOption(&m_option);
  mjr_defaultContext(&m_context);
  // mjr_makeContext creates OpenGL objects, so a context must be current before it runs.
  makeCurrent();
  m_data = mj_makeData(model);
  mjv_makeScene(model, &m_scene, kMaxGeoms);
  mjr_makeContext(model, &m_context, mjFONTSCALE_100);
  mjr_setBuffer(mjFB_OFFSCREEN, &m_context);
  // MuJoCo falls back to the window buffer when there is no offscreen one. The destructor does not
  // run after a constructor throws, so everything is freed by hand here.
  if (m_context.currentBuffer != mjFB_OFFSCREEN) {
    mjr_freeContext(&m_context);
    mjv_freeScene(&m_scene);
    mj_deleteData(m_data);
    OSMesaDestroyContext(gl);
    throw std::runtime_error("renderer: the OpenGL context has no offscreen buffer");
  }
}

OffscreenRenderer::~OffscreenRenderer() {
  // Freeing the MuJoCo context deletes OpenGL objects, which must happen in the context that owns
  // them.
  makeCurrent();
  mjr_freeContext(&m_context);
  mjv_freeScene(&m_scene);
  mj_deleteData(m_data);
  OSMesaDestroyContext(static_cast<OSMesaContext>(m_gl));
}

void OffscreenRenderer::makeCurrent() {
  if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(m_gl), m_window.data(), GL_UNSIGNED_BYTE,
                         m_model->vis.global.offwidth, m_model->vis.global.offheight)) {
    throw std::runtime_error("renderer: cannot make the OSMesa context current");
  }
}

const std::vector<unsigned char>& OffscreenRenderer::draw(const mjtNum* qpos, int camera) {
  if (camera < 0 || camera >= m_model->ncam) {
    throw std::invalid_argument("renderer: no camera " + std::to_string(camera));
  }
  makeCurrent();
  // Only the positions are replaced. mj_forward then derives the body, geom and camera poses that
  // the scene is built from; without it the picture would show the previous frame's poses.
  std::copy(qpos, qpos + m_model->nq, m_data->qpos);
  mj_forward(m_model, m_data);
  m_camera.type = mjCAMERA_FIXED;
  m_camera.fixedcamid = camera;
  mjv_updateScene(m_model, m_data, &m_option, nullptr, &m_camera, mjCAT_ALL, &m_scene);
  const mjrRect viewport{0, 0, m_width, m_height};
  mjr_render(viewport, &m_scene, &m_context);
  mjr_readPixels(m_rgb.data(), nullptr, viewport, &m_context);
  return m_rgb;
}

int cameraId(const mjModel* model, const std::string& name) {
  // mj_name2id gives -1 for an unknown name.
  const int id = mj_name2id(model, mjOBJ_CAMERA, name.c_str());
  if (id < 0) throw std::runtime_error("render: the model has no camera \"" + name + "\"");
  return id;
}

}  // namespace render
