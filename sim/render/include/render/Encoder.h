// Turns raw RGB frames (bottom row first, as OpenGL reads them) into a
// video or into PNG images through Debian's ffmpeg, run as a child process
// with its arguments as a list (no shell) and the frames on its standard
// input.
#ifndef RENDER_ENCODER_H
#define RENDER_ENCODER_H

#include <string>
#include <vector>

namespace render {

class Encoder {
 public:
  // Starts ffmpeg writing `output`: a video (`.mp4`, `.gif`, ...) at `fps`
  // frames per second, or images when `output` holds a printf-style frame
  // number such as `head-%02d.png`. Throws std::runtime_error when ffmpeg
  // cannot be started.
  Encoder(const std::string& output, int width, int height, int fps);
  // Ends ffmpeg if finish() was not called; the output is then incomplete.
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // One frame of width * height * 3 bytes. Throws when ffmpeg has gone.
  void write(const std::vector<unsigned char>& rgb);
  // Closes the input and waits for ffmpeg; throws unless it succeeded.
  void finish();

 private:
  std::string m_output;
  std::size_t m_frameBytes;
  int m_input = -1;
  int m_pid = -1;
};

}  // namespace render

#endif
