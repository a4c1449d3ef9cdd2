// The five data logs of the controller, shared by every instance in the
// process. Each LogFile opens its file in the working directory when the
// program or the library is loaded, emptying an existing one, and closes it
// when the process ends or the library is unloaded. A file that cannot be
// opened drops its lines silently.
//
// writeLine hands a whole line to the system in one append, so each line
// reaches the file in the cycle that wrote it, and a log never holds a cut
// line or two cycles joined in one: when an append fails part-way (a full
// disk), the part that reached the file is cut off again before anything
// else is written, and the line counts as lost. The first failure prints
// one line on standard error with the file's name and the error; the first
// line written after failures prints one line with the number of lines that
// the log lost. Every line of one log is written under that log's mutex,
// held for the one write() of the line (the system serialises writes to one
// file anyway); nothing allocates, messages included.
#ifndef TABRIMON_LOG_FILES_H
#define TABRIMON_LOG_FILES_H

#include <cstddef>
#include <mutex>

namespace tabrimon {

class LogFile {
 public:
  explicit LogFile(const char* name);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void writeLine(const char* line, std::size_t size);

 private:
  // Appends the line whole; 0, or the error number of a failed append,
  // whose part in the file has been cut off where the system allowed it.
  int append(const char* line, std::size_t size);
  // Cuts the last cut_ bytes off the file; 0 or the error number.
  int removeCut();
  void report(const char* text) const;

  const char* const name_;
  const int fd_;
  std::mutex mutex_;
  // Guarded by mutex_:
  std::size_t cut_;          // bytes of a failed line still at the file's end
  bool failing_;             // the last line was not written
  unsigned long long lost_;  // lines not written since the last one that was
};

}  // namespace tabrimon

extern tabrimon::LogFile ofs1;  // log_input.dat: the reference as received
extern tabrimon::LogFile ofs2;  // log_q_ref.dat: the joint targets
extern tabrimon::LogFile ofs3;  // log_output.dat: the current-angle report
extern tabrimon::LogFile ofs4;  // log_q_cur.dat: the current angles
extern tabrimon::LogFile ofs5;  // log_q_ref_out.dat: the joint outputs as published

#endif
