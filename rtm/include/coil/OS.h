// Thin wrappers of operating-system calls the middleware needs: host and
// system names, process ids, environment variables and command-line options.
#ifndef COIL_OS_H
#define COIL_OS_H

#include <stdlib.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace coil {

typedef ::utsname utsname;
typedef ::pid_t pid_t;

inline int uname(utsname* name) { return ::uname(name); }
inline pid_t getpid() { return ::getpid(); }
inline pid_t getppid() { return ::getppid(); }
inline char* getenv(const char* name) { return ::getenv(name); }
inline int gethostname(char* name, size_t len) { return ::gethostname(name, len); }

// POSIX getopt over an argument vector: each call of operator() answers the
// next option character, '?' for an unknown one, or -1 at the end; optarg
// holds the option's argument.
class GetOpt {
 public:
  GetOpt(int argc, char* const argv[], const char* opt, int = 0)
      : optarg(::optarg), optind(1), opterr(1), optopt(0), m_argc(argc), m_argv(argv), m_opt(opt) {
    ::optind = 1;
  }
  int operator()() {
    ::opterr = opterr;
    ::optind = optind;
    int result = ::getopt(m_argc, m_argv, m_opt);
    optarg = ::optarg;
    optind = ::optind;
    optopt = ::optopt;
    return result;
  }

  char* optarg;
  int optind;
  int opterr;
  int optopt;

 private:
  int m_argc;
  char* const* m_argv;
  const char* m_opt;
};

}  // namespace coil

#endif
