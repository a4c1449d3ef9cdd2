/*
 * Builds the URDF as text, all links first and then the joints that chain them.
 */
#include "testsupport/models.h"

namespace testsupport {

std::string chainUrdf(int links) {
  std::string text = "<robot name=\"chain\">\n";
  for (int i = 0; i < links; ++i) text += "<link name=\"l" + std::to_string(i) + "\"/>\n";
  // Starts at 1 because l0 has no parent: 3 links give j1 (l0 to l1) and j2 (l1 to l2).
  for (int i = 1; i < links; ++i) {
    const std::string k = std::to_string(i);
    text += "<joint name=\"j" + k + "\" type=\"fixed\"><parent link=\"l" + std::to_string(i - 1) +
            "\"/><child link=\"l" + k + "\"/></joint>\n";
  }
  return text + "</robot>\n";
}

}  // namespace testsupport
