#include "log_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tabrimon {

LogFile::LogFile(const char* name)
    : fd_(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666)) {}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::writeLine(const char* line, std::size_t size) {
  if (fd_ < 0) return;
  while (::write(fd_, line, size) < 0 && errno == EINTR) {
  }
}

}  // namespace tabrimon

// Opened in this order at static initialisation, closed in the reverse order.
tabrimon::LogFile ofs1("log_input.dat");
tabrimon::LogFile ofs2("log_q_ref.dat");
tabrimon::LogFile ofs3("log_output.dat");
tabrimon::LogFile ofs4("log_q_cur.dat");
tabrimon::LogFile ofs5("log_q_ref_out.dat");
