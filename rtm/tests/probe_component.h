// A probe component for the middleware's tests: it records, in order, which
// callbacks ran (and keeps the record after it has been destroyed, under its
// instance name), so tests assert on facts, not on timing. Its behaviour is
// set through properties (query pairs of createComponent):
//   probe.fail   = <callback>   that callback returns RTC_ERROR
//   probe.throw  = <callback>   that callback indexes past the end of a
//                               sequence (the ORB raises CORBA::BAD_PARAM)
//   probe.finalize_ms = <n>     onFinalize takes n milliseconds
//   probe.execute_ms = <n>      onExecute takes n milliseconds
//   probe.print  = YES          every callback is also printed on standard
//                               output as "<instance> <callback>", and
//                               onExecute prints "<instance> gain=<value>"
//                               whenever the bound parameter changed
// It binds one parameter, "gain" (default "1"), and has an in-port "in" and
// an out-port "out" of TimedDoubleSeq.
#ifndef RTM_TESTS_PROBE_COMPONENT_H
#define RTM_TESTS_PROBE_COMPONENT_H

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

#include <coil/stringutil.h>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

namespace probe {

struct Record {
  std::vector<std::string> events;
  double gain_in_initialize = 0.0;
  double gain_in_startup = 0.0;
  int execute_policy = -1;  // scheduling policy of the thread of the last onExecute
  bool finalizing = false;  // onFinalize has begun
  bool destroyed = false;
};

inline std::mutex& recordMutex() {
  static std::mutex m;
  return m;
}

inline std::map<std::string, Record>& records() {
  static std::map<std::string, Record> r;
  return r;
}

// A copy of the record of the named instance.
inline Record record(const std::string& instance) {
  std::lock_guard<std::mutex> lock(recordMutex());
  return records()[instance];
}

inline void clearRecord(const std::string& instance) {
  std::lock_guard<std::mutex> lock(recordMutex());
  records().erase(instance);
}

class Probe : public RTC::DataFlowComponentBase {
 public:
  explicit Probe(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        m_gain(0.0),
        m_printedGain(-1.0),
        m_inPort("in", m_in),
        m_outPort("out", m_out) {}

  ~Probe() {
    std::lock_guard<std::mutex> lock(recordMutex());
    records()[m_name].destroyed = true;
  }

  double gain() const { return m_gain; }

 protected:
  RTC::ReturnCode_t onInitialize() override {
    m_name = getInstanceName();
    clearRecord(m_name);
    addInPort("in", m_inPort);
    addOutPort("out", m_outPort);
    bindParameter("gain", m_gain, "1");
    {
      std::lock_guard<std::mutex> lock(recordMutex());
      records()[m_name].gain_in_initialize = m_gain;
    }
    return note("onInitialize");
  }
  RTC::ReturnCode_t onFinalize() override {
    {
      std::lock_guard<std::mutex> lock(recordMutex());
      records()[m_name].finalizing = true;
    }
    int delay_ms = 0;
    if (coil::stringTo(delay_ms, getProperties().getProperty("probe.finalize_ms").c_str())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    return note("onFinalize");
  }
  RTC::ReturnCode_t onStartup(RTC::UniqueId) override {
    {
      std::lock_guard<std::mutex> lock(recordMutex());
      records()[m_name].gain_in_startup = m_gain;
    }
    return note("onStartup");
  }
  RTC::ReturnCode_t onShutdown(RTC::UniqueId) override { return note("onShutdown"); }
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override { return note("onActivated"); }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override { return note("onDeactivated"); }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (printing() && m_gain != m_printedGain) {
      m_printedGain = m_gain;
      std::cout << m_name << " gain=" << m_gain << std::endl;
    }
    {
      std::lock_guard<std::mutex> lock(recordMutex());
      records()[m_name].execute_policy = sched_getscheduler(0);
    }
    int delay_ms = 0;
    if (coil::stringTo(delay_ms, getProperties().getProperty("probe.execute_ms").c_str())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    return note("onExecute");
  }
  RTC::ReturnCode_t onAborting(RTC::UniqueId) override { return note("onAborting"); }
  RTC::ReturnCode_t onError(RTC::UniqueId) override { return note("onError"); }
  RTC::ReturnCode_t onReset(RTC::UniqueId) override { return note("onReset"); }
  RTC::ReturnCode_t onStateUpdate(RTC::UniqueId) override { return note("onStateUpdate"); }
  RTC::ReturnCode_t onRateChanged(RTC::UniqueId) override { return note("onRateChanged"); }

 private:
  bool printing() { return getProperties().getProperty("probe.print") == "YES"; }

  RTC::ReturnCode_t note(const char* callback) {
    {
      std::lock_guard<std::mutex> lock(recordMutex());
      records()[m_name].events.push_back(callback);
    }
    if (printing()) {
      std::cout << m_name << " " << callback << std::endl;
    }
    if (getProperties().getProperty("probe.throw") == callback) {
      m_out.data[m_out.data.length()] = 0.0;
    }
    return getProperties().getProperty("probe.fail") == callback ? RTC::RTC_ERROR : RTC::RTC_OK;
  }

  std::string m_name;
  double m_gain;
  double m_printedGain;
  RTC::TimedDoubleSeq m_in;
  RTC::TimedDoubleSeq m_out;
  RTC::InPort<RTC::TimedDoubleSeq> m_inPort;
  RTC::OutPort<RTC::TimedDoubleSeq> m_outPort;
};

inline const char* probe_spec[] = {
    "implementation_id", "Probe", "type_name", "Probe", "description", "probe component",
    "version",           "1.0",   "vendor",    "Tests", "category",    "Test",
    "conf.default.gain", "1",     "",          ""};

inline void registerProbe(RTC::Manager* manager) {
  coil::Properties profile(probe_spec);
  manager->registerFactory(profile, RTC::Create<Probe>, RTC::Delete<Probe>);
}

}  // namespace probe

#endif
