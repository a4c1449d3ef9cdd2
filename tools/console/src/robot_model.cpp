/*
 * Turns a URDF file into the JSON description declared in the header. The text is read whole,
 * bounded in size and parsed into a model; each link and its visuals are then copied into JSON.
 * Errors come back as text that begins with the file's path.
 */
#include "robot_model.h"

#include <fstream>
#include <iterator>

#include "Model.h"
#include "UrdfReader.h"

namespace console {

namespace {

template <std::size_t N>
nlohmann::json numbers(const std::array<double, N>& values) {
  return nlohmann::json(std::vector<double>(values.begin(), values.end()));
}

// A visual without a colour gets a null rgba, and the mesh key is left out when the mesh name is
// empty, so a reader of the JSON must allow for both.
nlohmann::json visualJson(const modelloader::VisualSpec& v) {
  nlohmann::json out = {{"shape", v.shape},
                        {"size", numbers(v.size)},
                        {"xyz", numbers(v.translation)},
                        {"rotation", numbers(v.rotation)},
                        {"rgba", v.hasColor ? numbers(v.rgba) : nlohmann::json()}};
  if (!v.mesh.empty()) out["mesh"] = v.mesh;
  return out;
}

}  // namespace

std::string readRobot(const std::string& file, nlohmann::json& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return file + ": cannot be read";
  std::string text;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Checked before parsing; exactly 4194304 bytes still pass, one more is refused.
  if (text.size() > kMaxModelBytes) return file + ": larger than 4 MiB";
  modelloader::Model model;
  std::string parserLog;
  const std::string error = modelloader::readUrdf(text, model, parserLog);
  if (!error.empty())
    return file + ": " + error + (parserLog.empty() ? "" : " (" + parserLog + ")");
  nlohmann::json links = nlohmann::json::array();
  for (const modelloader::LinkSpec& link : model.links) {
    nlohmann::json visuals = nlohmann::json::array();
    for (const modelloader::VisualSpec& v : link.visuals) visuals.push_back(visualJson(v));
    links.push_back({{"name", link.name},
                     {"parent", link.parent},
                     {"joint",
                      {{"name", link.jointName},
                       {"type", link.jointType},
                       {"id", link.jointId},
                       {"xyz", numbers(link.translation)},
                       {"rotation", numbers(link.rotation)},
                       {"axis", numbers(link.axis)}}},
                     {"visuals", std::move(visuals)}});
  }
  // Set only here, so every error return above leaves the caller's value as it was.
  out = {{"name", model.name}, {"file", file}, {"links", std::move(links)}};
  return "";
}

}  // namespace console
