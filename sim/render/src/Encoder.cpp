/*
 * Feeds frames to a child ffmpeg over a pipe and reports how it ended. The constructor makes the
 * pipe and spawns the child, write() pushes whole frames, and finish() closes the pipe to mark the
 * end of input, then reaps the child. m_input and m_pid go back to -1 there, which tells the
 * destructor that no child is left to stop.
 */
#include "render/Encoder.h"

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace render {

Encoder::Encoder(const std::string& output, int width, int height, int fps)
    : m_output(output), m_frameBytes(static_cast<std::size_t>(width) * height * 3) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string rate = std::to_string(fps);
  const bool images = output.find('%') != std::string::npos;
  // Raw video has no header, so the size, pixel format and rate before -i describe the input. The
  // vflip filter turns the bottom-up rows upright.
  std::vector<std::string> args = {"ffmpeg",   "-nostdin", "-loglevel", "error", "-y",   "-f",
                                   "rawvideo", "-pix_fmt", "rgb24",     "-s",    size,   "-r",
                                   rate,       "-i",       "pipe:0",    "-vf",   "vflip"};
  if (!images) args.insert(args.end(), {"-pix_fmt", "yuv420p"});
  args.push_back(output);

  // A broken pipe must come back as an error from write(), not end the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, nullptr, &previous);
  // The disposition belongs to the whole process, so a handler the host program installed is left
  // in place.
  if (previous.sa_handler == SIG_DFL) sigaction(SIGPIPE, &ignore, nullptr);

  int fds[2];
  // Close-on-exec keeps the write end out of ffmpeg, which would otherwise hold its own input open
  // and never see it end. The copy made onto descriptor 0 does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("encoder: pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    throw std::runtime_error(std::string("encoder: cannot run ffmpeg: ") + std::strerror(rc));
  }
  m_input = fds[1];
  m_pid = pid;
}

Encoder::~Encoder() {
  if (m_input >= 0) close(m_input);
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

void Encoder::write(const std::vector<unsigned char>& rgb) {
  if (rgb.size() != m_frameBytes) throw std::invalid_argument("encoder: frame of the wrong size");
  if (m_input < 0) throw std::logic_error("encoder: already finished");
  std::size_t done = 0;
  // A pipe may take only part of a frame (640 x 480 is 921600 bytes), so the loop goes on from the
  // bytes already accepted.
  while (done < rgb.size()) {
    const ssize_t n = ::write(m_input, rgb.data() + done, rgb.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("encoder: ffmpeg stopped taking frames for " + m_output);
    done += static_cast<std::size_t>(n);
  }
}

void Encoder::finish() {
  if (m_input >= 0) close(m_input);
  m_input = -1;
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Cleared before the status check, so that after a throw the destructor does not signal a pid
  // that was already reaped.
  m_pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("encoder: ffmpeg failed to write " + m_output);
  }
}

}  // namespace render
