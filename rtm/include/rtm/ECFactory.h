// Execution-context factories, registered with the manager under the name
// that exec_cxt.periodic.type selects (PeriodicExecutionContext,
// ExtTrigExecutionContext, SynchExtTriggerEC, or a user's own).
#ifndef RTM_ECFACTORY_H
#define RTM_ECFACTORY_H

#include <string>

namespace RTC {

// Pairs a function that makes an execution context with one that destroys it, so code holding an
// ECFactoryBase can do both without knowing the concrete class. ECCreate supplies the making
// function for a given class, and ECFactoryCXX stores the pair and forwards to it.
class ExecutionContextBase;

typedef ExecutionContextBase* (*ECNewFunc)();
typedef void (*ECDeleteFunc)(ExecutionContextBase* ec);

// _New must derive from ExecutionContextBase and be default-constructible, since ECNewFunc passes
// no arguments.
template <class _New>
ExecutionContextBase* ECCreate() {
  return new _New();
}

template <class _Delete>
void ECDelete(ExecutionContextBase* ec) {
  delete ec;
}

class ECFactoryBase {
 public:
  virtual ~ECFactoryBase() {}
  virtual const char* name() = 0;
  virtual ExecutionContextBase* create() = 0;
  virtual void destroy(ExecutionContextBase* ec) = 0;
};

class ECFactoryCXX : public ECFactoryBase {
 public:
  // Copies name, which must not be null, so the caller's string need not outlive the factory.
  ECFactoryCXX(const char* name, ECNewFunc new_func, ECDeleteFunc delete_func)
      : m_name(name), m_New(new_func), m_Delete(delete_func) {}
  virtual ~ECFactoryCXX() {}
  virtual const char* name() { return m_name.c_str(); }
  virtual ExecutionContextBase* create() { return m_New(); }
  virtual void destroy(ExecutionContextBase* ec) { m_Delete(ec); }

 protected:
  std::string m_name;
  ECNewFunc m_New;
  ECDeleteFunc m_Delete;
};

}  // namespace RTC

#endif
