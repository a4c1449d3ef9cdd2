// DataFlowComponentBase: the base class of a data-flow component. It adds
// nothing to RTObject_impl; components derive from it and override the
// callbacks they need.
#ifndef RTM_DATAFLOWCOMPONENTBASE_H
#define RTM_DATAFLOWCOMPONENTBASE_H

#include <rtm/RTObject.h>
#include <rtm/PeriodicExecutionContext.h>

namespace RTC {

class Manager;

class DataFlowComponentBase : public RTObject_impl {
 public:
  DataFlowComponentBase(Manager* manager);
  virtual ~DataFlowComponentBase();
  void init();
};

}  // namespace RTC

#endif
