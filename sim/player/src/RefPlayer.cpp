/*
 * Turns a count of execution passes into a scenario time and writes the sample for that time to
 * the out-port. Creation sizes the output buffer, setup() then lends the scenario and the step,
 * and activation rewinds the count. Activation and execution both go through send(), which refills
 * one reused message.
 */
#include "RefPlayer.h"

#include <cmath>

namespace plant {

namespace {

const char* const kSpec[] = {"implementation_id",
                             "RefPlayer",
                             "type_name",
                             "RefPlayer",
                             "description",
                             "Operator reference player",
                             "version",
                             "1.0.0",
                             "vendor",
                             "tabrimon",
                             "category",
                             "Simulator",
                             "activity_type",
                             "PERIODIC",
                             "kind",
                             "DataFlowComponent",
                             "max_instance",
                             "1",
                             "language",
                             "C++",
                             "lang_type",
                             "compile",
                             ""};

}  // namespace

RefPlayer::RefPlayer(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_q_arm_ref_outPort("q_arm_ref_out", m_q_arm_ref_out) {}

void RefPlayer::registerFactory(RTC::Manager& manager) {
  coil::Properties profile(const_cast<const char**>(kSpec));
  manager.registerFactory(profile, RTC::Create<RefPlayer>, RTC::Delete<RefPlayer>);
}

void RefPlayer::setup(const Scenario* scenario, double dt, bool loop) {
  scenario_ = scenario;
  dt_ = dt;
  loop_ = loop;
}

RTC::ReturnCode_t RefPlayer::onInitialize() {
  addOutPort("q_arm_ref_out", m_q_arm_ref_outPort);
  // send() assigns by index and never resizes, so the sequence must get its full length here.
  m_q_arm_ref_out.data.length(kOperatorEntries);
  for (CORBA::ULong k = 0; k < kOperatorEntries; ++k) m_q_arm_ref_out.data[k] = 0.0;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t RefPlayer::onActivated(RTC::UniqueId) {
  // A reactivated player begins the scenario again. The sample sent here is not counted, and the
  // first pass sends time 0 once more.
  passes_ = 0;
  send(0.0);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t RefPlayer::onExecute(RTC::UniqueId) {
  // Multiplying the count avoids the rounding drift of adding dt_ again and again. With looping, a
  // 2 s scenario and dt_ 0.001, a count of 2500 gives 2.5 s, which wraps to 0.5 s.
  double t = static_cast<double>(passes_.load()) * dt_;
  if (loop_ && scenario_->duration() > 0) t = std::fmod(t, scenario_->duration());
  send(t);
  ++passes_;
  return RTC::RTC_OK;
}

void RefPlayer::send(double t) {
  if (scenario_ == nullptr) return;
  scenario_->sample(t, sample_);
  for (std::size_t k = 0; k < kOperatorEntries; ++k) {
    m_q_arm_ref_out.data[static_cast<CORBA::ULong>(k)] = sample_[k];
  }
  // The stamp is scenario time, not wall time: 2.25 s becomes 2 s and 250000000 ns.
  const double sec = std::floor(t);
  m_q_arm_ref_out.tm.sec = static_cast<CORBA::ULong>(sec);
  m_q_arm_ref_out.tm.nsec = static_cast<CORBA::ULong>((t - sec) * 1e9);
  m_q_arm_ref_outPort.write();
}

}  // namespace plant
