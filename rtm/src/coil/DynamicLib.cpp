/*
 * Wraps one dlopen handle together with its name, mode and last error text. open first closes what
 * was loaded before, symbol looks names up in the current handle, and the destructor closes the
 * handle only if the close flag is set. A copy opens the library again by name, so that each
 * object has its own handle to close.
 */
#include <coil/DynamicLib.h>

namespace coil {

DynamicLib::DynamicLib(int close_handle_on_destruction)
    : m_mode(COIL_DEFAULT_DYNLIB_MODE), m_closeflag(close_handle_on_destruction), m_handle(0) {}

DynamicLib::DynamicLib(const char* dynlib_name, int open_mode, int close_handle_on_destruction)
    : m_mode(open_mode), m_closeflag(close_handle_on_destruction), m_handle(0) {
  open(dynlib_name, open_mode, close_handle_on_destruction);
}

DynamicLib::DynamicLib(const DynamicLib& rhs)
    : m_mode(rhs.m_mode), m_closeflag(rhs.m_closeflag), m_handle(0) {
  if (rhs.m_handle != 0) {
    open(rhs.m_name.c_str(), rhs.m_mode, rhs.m_closeflag);
  }
}

DynamicLib& DynamicLib::operator=(const DynamicLib& rhs) {
  if (this != &rhs) {
    // After the swaps the copy holds the old handle and the old close flag, and its destructor
    // closes the handle if that flag is set.
    DynamicLib copy(rhs);
    std::swap(m_name, copy.m_name);
    std::swap(m_mode, copy.m_mode);
    std::swap(m_closeflag, copy.m_closeflag);
    std::swap(m_handle, copy.m_handle);
    std::swap(m_error, copy.m_error);
  }
  return *this;
}

DynamicLib::~DynamicLib() {
  if (m_closeflag != 0) {
    close();
  }
}

int DynamicLib::open(const char* dll_name, int open_mode, int close_handle_on_destruction) {
  close();
  m_closeflag = close_handle_on_destruction;
  m_mode = open_mode;
  m_handle = dlopen(dll_name, open_mode);
  if (m_handle == 0) {
    const char* why = dlerror();
    m_error = why != 0 ? why : "dlopen failed";
    return -1;
  }
  m_name = dll_name;
  m_error.clear();
  return 0;
}

int DynamicLib::close() {
  if (m_handle == 0) {
    return -1;
  }
  int result = dlclose(m_handle);
  // Zeroed even when dlclose fails, so that a second close returns -1 instead of using the handle
  // again.
  m_handle = 0;
  if (result != 0) {
    const char* why = dlerror();
    m_error = why != 0 ? why : "dlclose failed";
    return -1;
  }
  return 0;
}

void* DynamicLib::symbol(const char* symbol_name) {
  if (m_handle == 0) {
    m_error = "no library is open";
    return 0;
  }
  // Clears any older error. A symbol's address may itself be null, so only dlerror after dlsym can
  // tell a failure.
  dlerror();
  void* address = dlsym(m_handle, symbol_name);
  const char* why = dlerror();
  if (why != 0) {
    m_error = why;
    return 0;
  }
  return address;
}

const char* DynamicLib::error() const { return m_error.c_str(); }

}  // namespace coil
