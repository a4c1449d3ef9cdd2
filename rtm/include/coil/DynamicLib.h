// coil::DynamicLib: a shared library opened with dlopen. open() and close()
// return 0 on success and -1 on failure; error() tells why the last call
// failed. A copy opens the same library again (the loader counts opens).
#ifndef COIL_DYNAMICLIB_H
#define COIL_DYNAMICLIB_H

#include <dlfcn.h>

#include <string>

#define COIL_DEFAULT_DYNLIB_MODE RTLD_LAZY

namespace coil {

class DynamicLib {
 public:
  DynamicLib(int close_handle_on_destruction = 1);
  DynamicLib(const char* dynlib_name, int open_mode = COIL_DEFAULT_DYNLIB_MODE,
             int close_handle_on_destruction = 1);
  DynamicLib(const DynamicLib& rhs);
  DynamicLib& operator=(const DynamicLib& rhs);
  virtual ~DynamicLib();

  virtual int open(const char* dll_name, int open_mode = COIL_DEFAULT_DYNLIB_MODE,
                   int close_handle_on_destruction = 1);
  virtual int close();
  // The address of an exported symbol, or 0 (see error()).
  void* symbol(const char* symbol_name);
  const char* error() const;
  // The dlopen handle, 0 when nothing is open.
  void* handle() const { return m_handle; }

 private:
  std::string m_name;
  int m_mode;
  int m_closeflag;
  void* m_handle;
  std::string m_error;
};

}  // namespace coil

#endif
