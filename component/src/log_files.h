// The five data logs of the controller, shared by every instance in the
// process. Each LogFile opens its file in the working directory when the
// program or the library is loaded, emptying an existing one, and closes it
// when the process ends or the library is unloaded. writeLine hands a whole
// line to the system in one append, so lines of several instances never mix
// and each line reaches the file in the cycle that wrote it. A file that
// cannot be opened drops its lines silently.
#ifndef TABRIMON_LOG_FILES_H
#define TABRIMON_LOG_FILES_H

#include <cstddef>

namespace tabrimon {

class LogFile {
 public:
  explicit LogFile(const char* name);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void writeLine(const char* line, std::size_t size);

 private:
  int fd_;
};

}  // namespace tabrimon

extern tabrimon::LogFile ofs1;  // log_input.dat: the reference as received
extern tabrimon::LogFile ofs2;  // log_q_ref.dat: the joint targets
extern tabrimon::LogFile ofs3;  // log_output.dat: the current-angle report
extern tabrimon::LogFile ofs4;  // log_q_cur.dat: the current angles
extern tabrimon::LogFile ofs5;  // log_q_ref_out.dat: the joint outputs as published

#endif
