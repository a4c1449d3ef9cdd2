// RefPlayer plays an operator trajectory (a Scenario) into the controller's
// q_arm_ref_in. It is a periodic component: the k-th pass after activation
// sends the scenario's reference at time k * dt on its out-port
// q_arm_ref_out, so the reference advances with the player's execution
// context, one sample per pass. With loop set the scenario starts over after
// its last row.
#ifndef SIM_REFPLAYER_H
#define SIM_REFPLAYER_H

#include <atomic>
#include <cstdint>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
#include <rtm/idl/BasicDataTypeSkel.h>

#include "plant/Scenario.h"

namespace plant {

class RefPlayer : public RTC::DataFlowComponentBase {
 public:
  explicit RefPlayer(RTC::Manager* manager);

  static void registerFactory(RTC::Manager& manager);

  // Before activation; the scenario must outlive the player's passes.
  void setup(const Scenario* scenario, double dt, bool loop);

  std::uint64_t sent() const { return passes_.load(); }
  // A new reference to the out-port.
  RTC::PortService_ptr port() {
    return RTC::PortService::_duplicate(m_q_arm_ref_outPort.getPortRef());
  }

 protected:
  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override;

 private:
  void send(double t);

  const Scenario* scenario_ = nullptr;
  double dt_ = 0.001;
  bool loop_ = false;
  std::atomic<std::uint64_t> passes_{0};
  OperatorVector sample_{};

  RTC::TimedDoubleSeq m_q_arm_ref_out;
  RTC::OutPort<RTC::TimedDoubleSeq> m_q_arm_ref_outPort;
};

}  // namespace plant

#endif
