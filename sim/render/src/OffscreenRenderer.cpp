#include "render/OffscreenRenderer.h"

#include <GL/osmesa.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace render {
namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;
constexpr int kMaxGeoms = 2000;

}  // namespace

OffscreenRenderer::OffscreenRenderer(const mjModel* model, int width, int height)
    : m_model(model), m_width(width), m_height(height) {
  if (!model) throw std::invalid_argument("renderer: no model");
  if (width < 1 || height < 1 || width > model->vis.global.offwidth ||
      height > model->vis.global.offheight) {
    throw std::invalid_argument("renderer: " + std::to_string(width) + "x" +
                                std::to_string(height) +
                                " does not fit the model's offscreen buffer of " +
                                std::to_string(model->vis.global.offwidth) + "x" +
                                std::to_string(model->vis.global.offheight));
  }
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
  makeCurrent();
  m_data = mj_makeData(model);
  mjv_makeScene(model, &m_scene, kMaxGeoms);
  mjr_makeContext(model, &m_context, mjFONTSCALE_100);
  mjr_setBuffer(mjFB_OFFSCREEN, &m_context);
  if (m_context.currentBuffer != mjFB_OFFSCREEN) {
    mjr_freeContext(&m_context);
    mjv_freeScene(&m_scene);
    mj_deleteData(m_data);
    OSMesaDestroyContext(gl);
    throw std::runtime_error("renderer: the OpenGL context has no offscreen buffer");
  }
}

OffscreenRenderer::~OffscreenRenderer() {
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

const std::vector<unsigned char>& OffscreenRenderer::draw(const mjtNum* qpos, const View& view) {
  if (view.body < 0 || view.body >= m_model->nbody) {
    throw std::invalid_argument("renderer: no body " + std::to_string(view.body));
  }
  makeCurrent();
  std::copy(qpos, qpos + m_model->nq, m_data->qpos);
  mj_forward(m_model, m_data);

  const mjtNum* origin = m_data->xpos + 3 * view.body;
  m_camera.type = mjCAMERA_FREE;
  if (view.kind == View::Follow) {
    m_camera.distance = view.distance;
    m_camera.azimuth = view.azimuth;
    m_camera.elevation = view.elevation;
    std::copy(origin, origin + 3, m_camera.lookat);
  } else {
    // The body's x axis is the first column of its orientation matrix. A free
    // camera sits `distance` behind its look-at point, along its forward
    // direction; put the look-at point one metre out so that the camera is
    // at the body's origin.
    const mjtNum* r = m_data->xmat + 9 * view.body;
    const double fx = r[0], fy = r[3],
                 fz = std::max(-1.0, std::min(1.0, static_cast<double>(r[6])));
    m_camera.distance = 1.0;
    m_camera.azimuth = std::atan2(fy, fx) * kDegrees;
    m_camera.elevation = std::asin(fz) * kDegrees;
    for (int i = 0; i < 3; ++i) m_camera.lookat[i] = origin[i] + r[3 * i];
  }
  mjv_updateScene(m_model, m_data, &m_option, nullptr, &m_camera, mjCAT_ALL, &m_scene);
  const mjrRect viewport{0, 0, m_width, m_height};
  mjr_render(viewport, &m_scene, &m_context);
  mjr_readPixels(m_rgb.data(), nullptr, viewport, &m_context);
  return m_rgb;
}

int bodyId(const mjModel* model, const std::string& name) {
  return mj_name2id(model, mjOBJ_BODY, name.c_str());
}

}  // namespace render
