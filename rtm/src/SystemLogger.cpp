/*
 * Writes the lines of named loggers to one shared set of files and standard streams. configure
 * reads the settings, opens the files, and last of all publishes the level and the enabled flag.
 * write joins date, level, name and message into a line and sends it to the files under the sink's
 * mutex. shutdown clears the flag and closes the files; configure calls it first, so it can be run
 * again with other settings.
 */
#include <rtm/SystemLogger.h>

#include <coil/OS.h>

#include <strings.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace RTC {

std::atomic<bool> Logger::s_enabled(false);
std::atomic<int> Logger::s_level(Logger::RTL_SILENT);

namespace {

// Indexed by the level values from RTL_SILENT to RTL_PARANOID, so the order here must follow
// theirs.
const char* const kLevelNames[] = {"SILENT", "FATAL", "ERROR",   "WARN",    "INFO",
                                   "DEBUG",  "TRACE", "VERBOSE", "PARANOID"};
const char* const kDefaultDateFormat = "%b %d %H:%M:%S";

// The files every logger writes to. It is never destroyed, so that loggers
// of static objects may still write while the process exits.
struct Sink {
  std::mutex mutex;
  std::vector<FILE*> files;
  std::string dateFormat = kDefaultDateFormat;
};

Sink& sink() {
  static Sink* instance = new Sink;
  return *instance;
}

bool isStandardStream(FILE* file) { return file == stdout || file == stderr; }

// The current local time in an strftime format, where %Q stands for the
// milliseconds.
std::string currentDate(std::string format) {
  timeval now;
  gettimeofday(&now, 0);
  char millis[8];
  // Microseconds 45678 give 45, padded to "045".
  std::snprintf(millis, sizeof millis, "%03d", static_cast<int>(now.tv_usec / 1000 % 1000));
  // Replaced before strftime runs, since %Q is not one of its own conversions.
  coil::replaceString(format, "%Q", millis);
  time_t seconds = now.tv_sec;
  tm local;
  localtime_r(&seconds, &local);
  char text[128];
  // strftime returns 0 when the text does not fit the buffer, so an overlong format gives an empty
  // date.
  std::size_t n = std::strftime(text, sizeof text, format.c_str(), &local);
  return std::string(text, n);
}

}  // namespace

Logger::Logger(const char* name) : m_name(name != 0 ? name : ""), m_level(-1) {}

bool Logger::setLevel(const char* level) {
  int value = strToLevel(level);
  // An unknown name leaves the logger's level as it was.
  if (value < 0) {
    return false;
  }
  m_level = value;
  return true;
}

void Logger::setDateFormat(const char* format) { m_dateFormat = format != 0 ? format : ""; }

void Logger::setName(const char* name) { m_name = name != 0 ? name : ""; }

void Logger::write(int level, const std::string& message) const {
  std::string tail = std::string(" ") + levelToStr(level) + ": " + m_name + ": " + message + "\n";
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The list is empty before configure has succeeded and after shutdown, and the message is then
  // dropped.
  if (s.files.empty()) {
    return;
  }
  // The clock is read under the lock, so lines reach the files in the order in which their times
  // were taken. A logger's own date format comes before the sink's.
  std::string line = currentDate(m_dateFormat.empty() ? s.dateFormat : m_dateFormat) + tail;
  for (FILE* file : s.files) {
    std::fwrite(line.data(), 1, line.size(), file);
    // Flushing after each line gets it out of the stdio buffer, so it is not lost if the process
    // dies.
    std::fflush(file);
  }
}

int Logger::strToLevel(const char* level) {
  if (level == 0) {
    return -1;
  }
  for (int i = RTL_SILENT; i <= RTL_PARANOID; ++i) {
    if (strcasecmp(level, kLevelNames[i]) == 0) {
      return i;
    }
  }
  return -1;
}

const char* Logger::levelToStr(int level) {
  return level >= RTL_SILENT && level <= RTL_PARANOID ? kLevelNames[level] : "";
}

bool Logger::configure(const coil::Properties& manager_config) {
  shutdown();
  if (!coil::toBool(manager_config.getProperty("logger.enable"), "YES", "NO", false)) {
    return false;
  }
  const std::string& level_name = manager_config.getProperty("logger.log_level", "INFO");
  int level = strToLevel(level_name.c_str());
  if (level < 0) {
    std::fprintf(stderr, "logger: unknown logger.log_level \"%s\", using INFO\n",
                 level_name.c_str());
    level = RTL_INFO;
  }
  std::string names = manager_config.getProperty("logger.file_name");
  coil::replaceString(names, "%p", coil::otos(coil::getpid()));
  coil::vstring paths = coil::split(names, ",", true);
  // With no path left after the split, the log goes to standard output.
  if (paths.empty()) {
    paths.push_back("STDOUT");
  }
  std::vector<FILE*> files;
  for (const std::string& path : paths) {
    if (strcasecmp(path.c_str(), "STDOUT") == 0) {
      files.push_back(stdout);
    } else if (strcasecmp(path.c_str(), "STDERR") == 0) {
      files.push_back(stderr);
    } else if (FILE* file = std::fopen(path.c_str(), "a")) {
      files.push_back(file);
    } else {
      std::fprintf(stderr, "logger: cannot open log file %s: %s\n", path.c_str(),
                   std::strerror(errno));
    }
  }
  // One usable file is enough. When none could be opened, logging stays off, because shutdown has
  // already cleared the flag.
  if (files.empty()) {
    return false;
  }
  Sink& s = sink();
  {
    // The files were opened outside the lock, so loggers wait only for the swap.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.files.swap(files);
    s.dateFormat = manager_config.getProperty("logger.date_format", kDefaultDateFormat);
  }
  s_level.store(level, std::memory_order_relaxed);
  s_enabled.store(true, std::memory_order_relaxed);
  return true;
}

void Logger::shutdown() {
  s_enabled.store(false, std::memory_order_relaxed);
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (FILE* file : s.files) {
    // stdout and stderr belong to the process, which may go on using them, so they are flushed but
    // not closed.
    if (isStandardStream(file)) {
      std::fflush(file);
    } else {
      std::fclose(file);
    }
  }
  s.files.clear();
  s.dateFormat = kDefaultDateFormat;
}

}  // namespace RTC
