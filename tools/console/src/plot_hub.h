// The live plots of every page. A plot is (session, plot number) showing
// some entries of one out-port over a window of 1-60 s on a given number
// of pixel columns. However many plots show a port, the console holds one
// PortFeed for it, made on a worker when the first plot asks and released
// (disconnected, on a worker) when the last one goes. The frame thread
// wakes kFrameRate times a second, reads each plot's new samples into its
// Envelope and sends the rows as one binary message of little-endian
// doubles: plot number, generation, row count, row width, flags (1: the
// first row replaces the page's last one), then the rows. A session that
// is not ready keeps its rows for a later frame. csv() gives a window of a
// fed port's samples as text. The mutex guards feeds_ and plots_; sending
// happens outside it.
#ifndef CONSOLE_PLOT_HUB_H
#define CONSOLE_PLOT_HUB_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <omniORB4/CORBA.h>

#include "envelope.h"
#include "port_feed.h"
#include "sink.h"
#include "workers.h"

namespace console {

struct PlotRequest {
  int plot = 0;
  int generation = 0;
  std::string port;  // "<component path>:<port>"
  std::vector<int> entries;
  double seconds = 10;
  int columns = 800;
};

class PlotHub {
 public:
  static constexpr int kFrameRate = 60;

  PlotHub(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, Workers& workers, Sink& sink);
  ~PlotHub();
  PlotHub(const PlotHub&) = delete;
  PlotHub& operator=(const PlotHub&) = delete;

  // Starts (or restarts) a plot; a port that cannot be fed is reported to
  // the session as {"type":"plot-error", ...}.
  void show(std::uint64_t session, const PlotRequest& request);
  void hide(std::uint64_t session, int plot);
  void dropSession(std::uint64_t session);

  // The samples of the last `seconds` of a fed port after a header line,
  // "sec.nanosec,v0,v1,..." each (as rtc record -t writes them); false when
  // no plot feeds the port.
  bool csv(const std::string& port, double seconds, std::string& text) const;
  // The ports fed now, for the diagram.
  std::vector<std::string> fedPorts() const;

 private:
  struct Feed {
    std::unique_ptr<PortFeed> feed;  // null while it is being made
    int users = 0;
  };
  struct Plot {
    PlotRequest request;
    std::uint64_t cursor = 0;
    bool started = false;
    std::unique_ptr<Envelope> envelope;
  };
  using PlotKey = std::pair<std::uint64_t, int>;

  void makeFeed(const std::string& port);
  void release(const std::string& port);
  void frames();

  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
  Workers& workers_;
  Sink& sink_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::map<std::string, Feed> feeds_;
  std::map<PlotKey, Plot> plots_;
  std::thread thread_;
};

}  // namespace console

#endif
