// sample_source: one "SampleSource" component in a manager of its own that
// plays two tables of samples on its out-ports, for tests whose data has to
// come from another component process. Usage:
//   sample_source <out0 table> <out1 table> [manager options...]
// Each table holds one comma list of numbers per line. Cycle n (from 1)
// publishes line n of each table as a TimedDoubleSeq on out0 and out1; after
// the last line, the last line again. Everything after the two tables goes
// to the manager unchanged (-o ... options).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include "testsupport/component_program.h"

namespace {

using Table = std::vector<std::vector<double>>;

const char* kSourceProfile[] = {"implementation_id",
                                "SampleSource",
                                "type_name",
                                "SampleSource",
                                "description",
                                "Plays tables of samples on two out-ports",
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
                                ""};

Table g_tables[2];

// False, naming the file and line on standard error, when a line is not a
// comma list of numbers or the file holds none.
bool readTable(const std::string& file, Table& table) {
  std::ifstream in(file);
  if (!in) {
    std::cerr << "sample_source: cannot read " << file << std::endl;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<double> values;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, ',');) {
      char* end = nullptr;
      values.push_back(std::strtod(item.c_str(), &end));
      if (end == item.c_str() || *end != '\0') {
        std::cerr << "sample_source: " << file << ":" << number << ": '" << item
                  << "' is not a number" << std::endl;
        return false;
      }
    }
    table.push_back(values);
  }
  if (table.empty()) {
    std::cerr << "sample_source: " << file << " holds no samples" << std::endl;
    return false;
  }
  return true;
}

class SampleSource : public RTC::DataFlowComponentBase {
 public:
  explicit SampleSource(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_out0("out0", m_sample0), m_out1("out1", m_sample1) {}

  RTC::ReturnCode_t onInitialize() override {
    addOutPort("out0", m_out0);
    addOutPort("out1", m_out1);
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    publish(g_tables[0], m_sample0, m_out0);
    publish(g_tables[1], m_sample1, m_out1);
    ++m_cycle;
    return RTC::RTC_OK;
  }

 private:
  void publish(const Table& table, RTC::TimedDoubleSeq& sample,
               RTC::OutPort<RTC::TimedDoubleSeq>& port) {
    const std::vector<double>& row = table[m_cycle < table.size() ? m_cycle : table.size() - 1];
    sample.data.length(static_cast<CORBA::ULong>(row.size()));
    for (CORBA::ULong i = 0; i < row.size(); ++i) sample.data[i] = row[i];
    port.write();
  }

  RTC::TimedDoubleSeq m_sample0, m_sample1;
  RTC::OutPort<RTC::TimedDoubleSeq> m_out0, m_out1;
  std::size_t m_cycle = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: sample_source <out0 table> <out1 table> [manager options...]" << std::endl;
    return EXIT_FAILURE;
  }
  if (!readTable(argv[1], g_tables[0]) || !readTable(argv[2], g_tables[1])) return EXIT_FAILURE;
  argv[2] = argv[0];
  return testsupport::hostComponent<SampleSource>(argc - 2, argv + 2, kSourceProfile);
}
