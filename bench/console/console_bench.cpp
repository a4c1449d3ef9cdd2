// What the live console costs a 1 kHz component it plots. A writer
// component in this process, on a PeriodicExecutionContext at 1 kHz,
// writes 23 values on each of three out-ports every cycle, time-stamped
// with the wall clock; it notes the time between its cycles. The run has
// two phases of --seconds each (8 by default): first with no console, then
// with `rtc console` plotting the three ports to a page of the bench's own
// (a WebSocket client speaking the page's protocol, taking every frame at
// once). It prints, beside their targets: the writer's cycle period p99 in
// both phases and their ratio (target <= 1.05), the frames a second each
// plot gets (target >= 30) and the p50 and p99 of the time from a sample's
// write to the frame that carries it (newest row's time stamp to the
// frame's arrival; target p50 <= 50 ms). A third phase adds the page's 3D
// view in chromium (console/tests/robot3d_load.js) beside the plots, driven
// by the three ports (joint angles, targets, the base's pose) and drawing at
// the page's frame rate: the writer's cycle period p99 then against the
// first phase's (target <= 1.05) and the frames the view takes and draws.
// Without node or chromium that phase is skipped and says so.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>
#include <rtm/idl/BasicDataTypeSkel.h>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

long long nowNs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Writer : public RTC::DataFlowComponentBase {
 public:
  explicit Writer(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager),
        a_("a_out", da_),
        b_("b_out", db_),
        c_("c_out", dc_),
        periods_(200000) {}

  RTC::ReturnCode_t onInitialize() override {
    addOutPort("a_out", a_);
    addOutPort("b_out", b_);
    addOutPort("c_out", c_);
    for (RTC::TimedDoubleSeq* d : {&da_, &db_, &dc_}) d->data.length(23);
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    const long long mono = nowNs(CLOCK_MONOTONIC);
    if (last_ != 0 && recording_.load() && count_ < periods_.size())
      periods_[count_++] = mono - last_;
    last_ = mono;
    const long long wall = nowNs(CLOCK_REALTIME);
    ++n_;
    int k = 0;
    for (RTC::TimedDoubleSeq* d : {&da_, &db_, &dc_}) {
      d->tm.sec = static_cast<CORBA::ULong>(wall / 1000000000LL);
      d->tm.nsec = static_cast<CORBA::ULong>(wall % 1000000000LL);
      for (CORBA::ULong i = 0; i < 23; ++i) d->data[i] = (n_ % 1000) * 0.001 * (i + 1) + k;
      ++k;
    }
    a_.write();
    b_.write();
    c_.write();
    return RTC::RTC_OK;
  }

  // The cycle period p99 (us) of what was noted since start().
  void start() {
    count_ = 0;
    recording_ = true;
  }
  double stopP99() {
    recording_ = false;
    std::vector<long long> v(periods_.begin(), periods_.begin() + static_cast<long>(count_));
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(0.99 * static_cast<double>(v.size() - 1))] / 1000.0;
  }

 private:
  RTC::TimedDoubleSeq da_, db_, dc_;
  RTC::OutPort<RTC::TimedDoubleSeq> a_, b_, c_;
  std::vector<long long> periods_;
  std::size_t count_ = 0;
  std::atomic<bool> recording_{false};
  long long last_ = 0;
  long n_ = 0;
};

const char* kWriterSpec[] = {"implementation_id", "Writer", "type_name", "Writer", "", ""};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 8;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--seconds=", 10) == 0)
      seconds = std::max(2, std::atoi(argv[i] + 10));

  testsupport::NamingService ns;
  std::string naming = "corba.nameservers:" + ns.hostPort();
  char prog[] = "console_bench";
  char opt[] = "-o";
  char rate[] = "exec_cxt.periodic.rate:1000";
  char type[] = "exec_cxt.periodic.type:PeriodicExecutionContext";
  char endpoint[] = "corba.endpoints:127.0.0.1:";
  char* margv[] = {prog, opt, &naming[0], opt, rate, opt, type, opt, endpoint, nullptr};
  RTC::Manager* manager = RTC::Manager::init(9, margv);
  coil::Properties profile(kWriterSpec);
  manager->registerFactory(profile, RTC::Create<Writer>, RTC::Delete<Writer>);
  manager->activateManager();
  manager->runManager(true);
  auto* writer = dynamic_cast<Writer*>(manager->createComponent("Writer"));
  if (writer == nullptr) {
    std::fprintf(stderr, "console_bench: cannot create the writer\n");
    return 1;
  }
  RTC::ExecutionContextList_var ecs = writer->get_owned_contexts();
  ecs[0]->activate_component(writer->getObjRef());
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::printf(
      "writer at 1 kHz, 3 ports of 23 values; %d s without the console, then %d s with "
      "it plotting the three ports\n",
      seconds, seconds);
  std::fflush(stdout);
  writer->start();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double alone = writer->stopP99();

  const int port = testsupport::freePort();
  const std::string dir = testsupport::tempDir("console_bench");
  testsupport::Process console(
      {RTC_TOOL_PATH, "console", "--naming", ns.hostPort(), "--port", std::to_string(port)},
      {dir, {}, dir + "/console.out", dir + "/console.err", ""});
  if (!testsupport::waitFor([&] { return console.out().find('\n') != std::string::npos; }, 15)) {
    std::fprintf(stderr, "console_bench: rtc console did not start: %s\n", console.err().c_str());
    return 1;
  }
  std::smatch m;
  const std::string first = console.out().substr(0, console.out().find('\n'));
  std::regex_search(first, m, std::regex("token=([0-9a-f]+)"));
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string cookie = "tabrimon_console_" + std::to_string(port) + "=" + m[1].str();

  boost::asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws(io);
  beast::get_lowest_layer(ws).connect(
      tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  ws.set_option(beast::websocket::stream_base::decorator([&](beast::websocket::request_type& r) {
    r.set(beast::http::field::cookie, cookie);
    r.set(beast::http::field::origin, "http://" + host);
  }));
  ws.handshake(host, "/ws");
  char hostname[256] = {};
  gethostname(hostname, sizeof hostname - 1);
  const std::string path = "/" + ns.hostPort() + "/" + hostname + ".host_cxt/Writer0.rtc";
  const char* ports[] = {"a_out", "b_out", "c_out"};
  for (int p = 0; p < 3; ++p) {
    nlohmann::json plot = {{"op", "plot"},
                           {"plot", p + 1},
                           {"generation", 1},
                           {"port", path + ":" + ports[p]},
                           {"entries", {0, 1, 2, 3}},
                           {"seconds", 10},
                           {"columns", 1000}};
    ws.text(true);
    ws.write(boost::asio::buffer(plot.dump()));
  }

  std::atomic<bool> measuring{false}, done{false};
  std::vector<double> latencies;
  long frames[3] = {0, 0, 0};
  std::thread reader([&] {
    beast::flat_buffer buffer;
    while (!done.load()) {
      beast::error_code ec;
      ws.read(buffer, ec);
      if (ec) return;
      const long long arrived = nowNs(CLOCK_REALTIME);
      if (ws.got_binary() && measuring.load()) {
        std::vector<double> v(buffer.size() / sizeof(double));
        std::memcpy(v.data(), buffer.data().data(), v.size() * sizeof(double));
        const std::size_t rows = static_cast<std::size_t>(v[2]),
                          width = static_cast<std::size_t>(v[3]);
        if (rows > 0 && v.size() >= 5 + rows * width) {
          const int plot = static_cast<int>(v[0]);
          if (plot >= 1 && plot <= 3) ++frames[plot - 1];
          const double newest = v[5 + (rows - 1) * width];
          latencies.push_back((static_cast<double>(arrived) / 1e9 - newest) * 1000.0);
        }
      }
      buffer.consume(buffer.size());
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the subscriptions settle
  measuring = true;
  writer->start();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double plotted = writer->stopP99();

  // The totals robot3d_load.js printed last: frames taken, scenes drawn.
  auto viewCounts = [](const std::string& out, long& frames, long& rendered) {
    const std::size_t at = out.rfind("frames ");
    if (at == std::string::npos) return false;
    return std::sscanf(out.c_str() + at, "frames %ld rendered %ld", &frames, &rendered) == 2;
  };
  double viewed = 0, viewFrames = 0, viewRendered = 0;
  bool viewRan = false;
  {
    const std::string url = first.substr(first.find("http"));
    testsupport::Process page(
        {NODE_PATH, ROBOT3D_LOAD_JS, url, path + ":a_out", path + ":b_out", path + ":c_out"},
        {dir,
         {"TABRIMON_BUILD=" BUILD_DIR, "TABRIMON_SOURCE=" SOURCE_DIR},
         dir + "/view.out",
         dir + "/view.err",
         ""});
    testsupport::waitFor(
        [&] { return page.out().find("ready") != std::string::npos || !page.running(); }, 30);
    if (page.running()) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      long f0 = 0, r0 = 0, f1 = 0, r1 = 0;
      viewCounts(page.out(), f0, r0);
      writer->start();
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      viewed = writer->stopP99();
      viewRan = viewCounts(page.out(), f1, r1);
      viewFrames = static_cast<double>(f1 - f0) / seconds;
      viewRendered = static_cast<double>(r1 - r0) / seconds;
    } else {
      std::printf("3D view: skipped (%s)\n", page.err().c_str());
    }
    page.stop();
  }
  measuring = false;
  done = true;
  beast::error_code ignored;
  beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
  reader.join();
  console.stop();
  testsupport::removeTree(dir);

  const double ratio = alone > 0 ? plotted / alone : 0;
  const double frameRate =
      std::min({frames[0], frames[1], frames[2]}) / static_cast<double>(seconds);
  const double p50 = percentile(latencies, 0.5), p99 = percentile(latencies, 0.99);
  std::printf(
      "writer cycle period p99: %.1f us alone, %.1f us while plotted: ratio %.3f "
      "(target <= 1.05)\n",
      alone, plotted, ratio);
  std::printf("frames per plot: %.1f a second, the slowest of three (target >= 30)\n", frameRate);
  std::printf("sample write to frame: p50 %.1f ms, p99 %.1f ms (target p50 <= 50 ms)\n", p50, p99);
  const double viewRatio = alone > 0 ? viewed / alone : 0;
  if (viewRan) {
    std::printf(
        "writer cycle period p99 with the 3D view drawing beside the plots: %.1f us: ratio %.3f "
        "(target <= 1.05); the view took %.1f frames and drew %.1f scenes a second\n",
        viewed, viewRatio, viewFrames, viewRendered);
  }
  manager->shutdown();
  const bool viewOk = !viewRan || viewRatio <= 1.05;
  return ratio <= 1.05 && frameRate >= 30 && p50 <= 50 && viewOk ? 0 : 1;
}
