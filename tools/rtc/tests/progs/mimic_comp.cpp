// mimic_comp: one "Probe" component in a manager of its own, for the
// command line's end-to-end tests. Its ports carry the controller's names
// so that a replay can run through it, with simple rules that a test can
// predict:
//   in:  q_arm_ref_in, q_cur_in (TimedDoubleSeq), image_in (TimedLongSeq)
//   out: q_ref_out = q_arm_ref_in times the parameter "gain" (default 1),
//        dq_ref_out = q_cur_in, ddq_ref_out = empty,
//        q_cur_out = the sample of q_arm_ref_in as read,
//        q_hand_cur_out = { number of cycles run so far };
//        every time stamp 12 s 5 ns.
// Each cycle reads both in-ports first. A q_cur_in sample of one value makes
// the cycle fail before it publishes, two values after it publishes; three
// values make onActivated (which also reads both in-ports) fail.
// The command line goes to the manager unchanged (-o ... options).
// With MIMIC_CALL_COUNTS=FILE in the environment, the process counts the
// remote calls it receives by operation and rewrites FILE ("operation
// count" lines) after each one.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include <omniORB4/omniInterceptors.h>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include "testsupport/component_program.h"

namespace {

const char* kProbeProfile[] = {"implementation_id",
                               "Probe",
                               "type_name",
                               "Probe",
                               "description",
                               "Test probe of the rtc tool",
                               "version",
                               "1.0.0",
                               "vendor",
                               "tabrimon",
                               "category",
                               "test",
                               "activity_type",
                               "PERIODIC",
                               "max_instance",
                               "1",
                               "language",
                               "C++",
                               "lang_type",
                               "compile",
                               "conf.default.gain",
                               "1",
                               "conf.double.gain",
                               "2",
                               ""};

std::mutex countsMutex;
std::map<std::string, long> counts;

CORBA::Boolean countCall(omni::omniInterceptors::serverReceiveRequest_T::info_T& info) {
  std::lock_guard<std::mutex> lock(countsMutex);
  ++counts[info.operation()];
  const std::string file = std::getenv("MIMIC_CALL_COUNTS");
  {
    std::ofstream out(file + ".part");
    for (const auto& c : counts) out << c.first << ' ' << c.second << '\n';
  }
  std::rename((file + ".part").c_str(), file.c_str());
  return true;
}

// Once the ORB is there.
void countCalls() {
  if (std::getenv("MIMIC_CALL_COUNTS") != nullptr)
    omniORB::getInterceptors()->serverReceiveRequest.add(countCall);
}

class Probe : public RTC::DataFlowComponentBase {
 public:
  explicit Probe(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        m_armIn("q_arm_ref_in", m_arm),
        m_curIn("q_cur_in", m_cur),
        m_imageIn("image_in", m_image),
        m_qRefOut("q_ref_out", m_qRef),
        m_dqRefOut("dq_ref_out", m_dqRef),
        m_ddqRefOut("ddq_ref_out", m_ddqRef),
        m_qCurOut("q_cur_out", m_qCur),
        m_handOut("q_hand_cur_out", m_hand) {}

  RTC::ReturnCode_t onInitialize() override {
    countCalls();
    addInPort("q_arm_ref_in", m_armIn);
    addInPort("q_cur_in", m_curIn);
    addInPort("image_in", m_imageIn);
    addOutPort("q_ref_out", m_qRefOut);
    addOutPort("dq_ref_out", m_dqRefOut);
    addOutPort("ddq_ref_out", m_ddqRefOut);
    addOutPort("q_cur_out", m_qCurOut);
    addOutPort("q_hand_cur_out", m_handOut);
    bindParameter("gain", m_gain, "1");
    m_hand.data.length(1);
    for (RTC::TimedDoubleSeq* out : {&m_qRef, &m_dqRef, &m_ddqRef, &m_qCur, &m_hand}) {
      out->tm.sec = 12;
      out->tm.nsec = 5;
    }
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onActivated(RTC::UniqueId) override {
    m_armIn.read();
    m_curIn.read();
    return m_cur.data.length() == 3 ? RTC::RTC_ERROR : RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    m_armIn.read();
    m_curIn.read();
    ++m_cycles;
    if (m_cur.data.length() == 1) throw std::runtime_error("probe: failing before publication");
    m_qRef.data.length(m_arm.data.length());
    for (CORBA::ULong i = 0; i < m_arm.data.length(); ++i) m_qRef.data[i] = m_arm.data[i] * m_gain;
    m_dqRef.data = m_cur.data;
    m_ddqRef.data.length(0);
    m_qCur.data = m_arm.data;
    m_hand.data[0] = m_cycles;
    m_qRefOut.write();
    m_dqRefOut.write();
    m_ddqRefOut.write();
    m_qCurOut.write();
    m_handOut.write();
    if (m_cur.data.length() == 2) throw std::runtime_error("probe: failing after publication");
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedDoubleSeq m_arm, m_cur, m_qRef, m_dqRef, m_ddqRef, m_qCur, m_hand;
  RTC::TimedLongSeq m_image;
  RTC::InPort<RTC::TimedDoubleSeq> m_armIn, m_curIn;
  RTC::InPort<RTC::TimedLongSeq> m_imageIn;
  RTC::OutPort<RTC::TimedDoubleSeq> m_qRefOut, m_dqRefOut, m_ddqRefOut, m_qCurOut, m_handOut;
  double m_gain = 1;
  double m_cycles = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return testsupport::hostComponent<Probe>(argc, argv, kProbeProfile);
}
