/*
 * Appends lines through raw descriptors and undoes partial writes by truncation. writeLine first
 * removes any fragment an earlier failure left, dropping the new line if that fails, then append
 * loops until the line is complete; failing_ limits messages to changes of state.
 */
#include "log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tabrimon {

// O_APPEND puts each write at the current end, so a line written after removeCut shortens the file
// leaves no gap.
LogFile::LogFile(const char* name)
    : name_(name),
      fd_(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666)),
      cut_(0),
      failing_(false),
      lost_(0) {}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

void LogFile::writeLine(const char* line, std::size_t size) {
  if (fd_ < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  int error = cut_ > 0 ? removeCut() : 0;
  if (error == 0) error = append(line, size);
  char text[256];
  if (error != 0) {
    if (!failing_) {
      std::snprintf(text, sizeof text,
                    "%s: cannot write (%s); its lines are lost until writing works again\n", name_,
                    std::strerror(error));
      report(text);
      failing_ = true;
    }
    ++lost_;
  } else if (failing_) {
    std::snprintf(text, sizeof text, "%s: writing works again; %llu lines were lost\n", name_,
                  lost_);
    report(text);
    failing_ = false;
    lost_ = 0;
  }
}

int LogFile::append(const char* line, std::size_t size) {
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd_, line + written, size - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Saved before removeCut can overwrite errno; a write that returns 0 sets no errno and is
      // treated as a full disk.
      const int error = n < 0 ? errno : ENOSPC;
      cut_ = written;
      // With 100 of 300 bytes written, cut_ is 100; if this removal fails it stays 100 for the
      // next writeLine to retry.
      if (cut_ > 0) removeCut();
      return error;
    }
  }
  return 0;
}

int LogFile::removeCut() {
  struct stat status;
  if (::fstat(fd_, &status) != 0) return errno;
  const off_t size = status.st_size;
  const off_t cut = static_cast<off_t>(cut_);
  // A file now shorter than the fragment is left as it is, and the fragment counts as gone.
  if (size >= cut && ::ftruncate(fd_, size - cut) != 0) return errno;
  cut_ = 0;
  return 0;
}

// One write() per message, so that it reaches standard error whole; a
// failure there has nowhere to be reported.
void LogFile::report(const char* text) const {
  if (::write(STDERR_FILENO, text, std::strlen(text)) < 0) return;
}

}  // namespace tabrimon

// Opened in this order at static initialisation, closed in the reverse order.
tabrimon::LogFile ofs1("log_input.dat");
tabrimon::LogFile ofs2("log_q_ref.dat");
tabrimon::LogFile ofs3("log_output.dat");
tabrimon::LogFile ofs4("log_q_cur.dat");
tabrimon::LogFile ofs5("log_q_ref_out.dat");
