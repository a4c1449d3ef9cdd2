// RTC::Logger: the middleware's own log, reached in components as rtclog.
// All loggers write to one process-wide sink that configure() sets up from
// the manager's logger.* keys; until then, and after shutdown(), nothing is
// written. Each line reads "<date> <LEVEL>: <name>: <message>". A logger
// follows the process-wide level unless setLevel() gave it its own.
//
// The RTC_<LEVEL>((format, args...)) macros expect a logger named rtclog in
// scope and check the level before formatting, so a message above the active
// level costs two relaxed atomic loads; RTC_<LEVEL>_STR(a << b) is the stream
// form, and RTC_LOG(level, (format, ...)) / RTC_LOG_STR(level, a << b) take
// the level as an argument.
#ifndef RTM_SYSTEMLOGGER_H
#define RTM_SYSTEMLOGGER_H

#include <atomic>
#include <sstream>
#include <string>

#include <coil/Properties.h>
#include <coil/stringutil.h>

namespace RTC {

class Logger {
 public:
  enum {
    RTL_SILENT,
    RTL_FATAL,
    RTL_ERROR,
    RTL_WARN,
    RTL_INFO,
    RTL_DEBUG,
    RTL_TRACE,
    RTL_VERBOSE,
    RTL_PARANOID
  };

  explicit Logger(const char* name = "");

  // Level by name (SILENT ... PARANOID, any case); false and no change for an
  // unknown name.
  bool setLevel(const char* level);
  // strftime format of this logger's dates; empty: the process-wide one.
  void setDateFormat(const char* format);
  void setName(const char* name);

  bool isValid(int level) const {
    if (!s_enabled.load(std::memory_order_relaxed)) {
      return false;
    }
    int active = m_level >= 0 ? m_level : s_level.load(std::memory_order_relaxed);
    return level != RTL_SILENT && level <= active;
  }
  // Writes one line at the given level (no level check).
  void write(int level, const std::string& message) const;

  // The level named by text, or -1.
  static int strToLevel(const char* level);
  static const char* levelToStr(int level);

  // Sets up the sink from the manager's configuration: logger.enable (YES to
  // write at all), logger.file_name (comma list of files opened for
  // appending, "STDOUT"/"STDERR" for the standard streams, "%p" replaced by
  // the process id; empty means STDOUT), logger.log_level (default INFO),
  // logger.date_format (default "%b %d %H:%M:%S"; %Q adds milliseconds).
  // Replaces an earlier configuration. Returns false (and writes nothing)
  // when logging is disabled or no file could be opened; a file that cannot
  // be opened is reported on stderr.
  static bool configure(const coil::Properties& manager_config);
  // Flushes and closes the files; logging stays off until configure().
  static void shutdown();

 private:
  std::string m_name;
  std::string m_dateFormat;
  int m_level;

  static std::atomic<bool> s_enabled;
  static std::atomic<int> s_level;
};

}  // namespace RTC

#define RTC_LOG(lv, fmt)                     \
  do {                                       \
    if (rtclog.isValid(lv)) {                \
      rtclog.write(lv, ::coil::sprintf fmt); \
    }                                        \
  } while (0)

#define RTC_LOG_STR(lv, text)                  \
  do {                                         \
    if (rtclog.isValid(lv)) {                  \
      std::ostringstream rtc_log_stream_;      \
      rtc_log_stream_ << text;                 \
      rtclog.write(lv, rtc_log_stream_.str()); \
    }                                          \
  } while (0)

#define RTC_FATAL(fmt) RTC_LOG(::RTC::Logger::RTL_FATAL, fmt)
#define RTC_ERROR(fmt) RTC_LOG(::RTC::Logger::RTL_ERROR, fmt)
#define RTC_WARN(fmt) RTC_LOG(::RTC::Logger::RTL_WARN, fmt)
#define RTC_INFO(fmt) RTC_LOG(::RTC::Logger::RTL_INFO, fmt)
#define RTC_DEBUG(fmt) RTC_LOG(::RTC::Logger::RTL_DEBUG, fmt)
#define RTC_TRACE(fmt) RTC_LOG(::RTC::Logger::RTL_TRACE, fmt)
#define RTC_VERBOSE(fmt) RTC_LOG(::RTC::Logger::RTL_VERBOSE, fmt)
#define RTC_PARANOID(fmt) RTC_LOG(::RTC::Logger::RTL_PARANOID, fmt)

#define RTC_FATAL_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_FATAL, text)
#define RTC_ERROR_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_ERROR, text)
#define RTC_WARN_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_WARN, text)
#define RTC_INFO_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_INFO, text)
#define RTC_DEBUG_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_DEBUG, text)
#define RTC_TRACE_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_TRACE, text)
#define RTC_VERBOSE_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_VERBOSE, text)
#define RTC_PARANOID_STR(text) RTC_LOG_STR(::RTC::Logger::RTL_PARANOID, text)

#endif
