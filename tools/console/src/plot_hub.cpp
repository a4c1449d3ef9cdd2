/*
 * Shares port subscriptions among plots and streams reduced samples to the sessions at a fixed
 * frame rate. show() records the plot, counts it as a user of its feed and, if needed, has a
 * worker run makeFeed(), which connects without holding the mutex and then stores the feed or
 * reports the error. The frame thread pulls new samples from each feed by a per-plot cursor,
 * passes them through the plot's Envelope and sends the resulting rows. A feed's user count has to
 * match the plots on its port, since release() gives the feed up when it reaches zero.
 */
#include "plot_hub.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include <peer/component.h>
#include <peer/failure.h>

namespace console {

// thread_ is the last member declared, so the mutex, the maps and the flag exist before frames()
// starts to use them. A member added after it would be constructed while the thread already runs.
PlotHub::PlotHub(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa, Workers& workers, Sink& sink)
    : orb_(CORBA::ORB::_duplicate(orb)),
      poa_(PortableServer::POA::_duplicate(poa)),
      workers_(workers),
      sink_(sink),
      thread_(&PlotHub::frames, this) {}

// The flag is set under the mutex so that the wait in frames() cannot miss it, and the join comes
// before the members the thread uses are destroyed.
PlotHub::~PlotHub() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PlotHub::show(std::uint64_t session, const PlotRequest& request) {
  bool make = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const PlotKey key(session, request.plot);
    auto old = plots_.find(key);
    if (old != plots_.end()) {
      const std::string port = old->second.request.port;
      plots_.erase(old);
      if (port != request.port)
        release(port);
      else
        --feeds_[port].users;
    }
    Plot& plot = plots_[key];
    plot.request = request;
    const double column = request.seconds / (request.columns > 0 ? request.columns : 1);
    plot.envelope = std::make_unique<Envelope>(request.entries, column);
    Feed& feed = feeds_[request.port];
    // Also true when the sole plot of a port is restarted while its feed is still being made; then
    // two makeFeed() calls run for one port, and the later one finds the place taken.
    make = feed.users == 0 && !feed.feed;
    ++feed.users;
  }
  if (make) workers_.run([this, port = request.port] { makeFeed(port); });
}

// Looks up the port and connects without the mutex, as these are remote calls that may take long;
// the state may have changed by the time it takes the lock, so it is checked again there.
void PlotHub::makeFeed(const std::string& port) {
  std::unique_ptr<PortFeed> made;
  std::string error;
  try {
    peer::PortInfo info = peer::findPort(orb_.in(), peer::parsePortPath(port));
    made = std::make_unique<PortFeed>(orb_.in(), poa_.in(), info);
    std::cerr << "console: plotting " << port << " (connector " << kConsoleConnectorPrefix
              << peer::shortPortName(info.name) << ")" << std::endl;
  } catch (const peer::Failure& e) {
    error = e.what();
  } catch (const CORBA::Exception& e) {
    error = port + ": " + e._name();
  }
  std::vector<std::uint64_t> told;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = feeds_.find(port);
    if (it == feeds_.end() || it->second.users == 0) {
      if (it != feeds_.end()) feeds_.erase(it);
      // Destroying a PortFeed disconnects it, a remote call that must not hold up the mutex, so a
      // worker does it. The shared_ptr makes the lambda copyable, which a captured unique_ptr
      // would not.
      std::shared_ptr<PortFeed> unused(made.release());
      if (unused) workers_.run([unused]() mutable { unused.reset(); });
      return;
    }
    if (made && it->second.feed) {
      std::shared_ptr<PortFeed> spare(made.release());
      workers_.run([spare]() mutable { spare.reset(); });
      return;
    }
    if (made) {
      it->second.feed = std::move(made);
      return;
    }
    // The port could not be fed: its plots are removed together with the feed entry, so a later
    // show() starts a new attempt. A session with two plots on the port gets the message twice.
    for (auto p = plots_.begin(); p != plots_.end();) {
      if (p->second.request.port == port) {
        told.push_back(p->first.first);
        p = plots_.erase(p);
      } else {
        ++p;
      }
    }
    feeds_.erase(it);
  }
  nlohmann::json message = {{"type", "plot-error"}, {"port", port}, {"message", error}};
  for (std::uint64_t session : told) sink_.send(session, message.dump(), false);
}

// Called with the mutex held.
void PlotHub::release(const std::string& port) {
  auto it = feeds_.find(port);
  if (it == feeds_.end() || --it->second.users > 0) return;
  if (it->second.feed) {
    std::shared_ptr<PortFeed> gone(it->second.feed.release());
    workers_.run([gone]() mutable { gone.reset(); });
    feeds_.erase(it);
  }
  // A feed still being made is dropped by makeFeed() when it sees no users.
}

void PlotHub::hide(std::uint64_t session, int plot) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = plots_.find(PlotKey(session, plot));
  if (it == plots_.end()) return;
  const std::string port = it->second.request.port;
  plots_.erase(it);
  release(port);
}

void PlotHub::dropSession(std::uint64_t session) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = plots_.begin(); it != plots_.end();) {
    if (it->first.first == session) {
      const std::string port = it->second.request.port;
      it = plots_.erase(it);
      release(port);
    } else {
      ++it;
    }
  }
}

// Collects the messages of one frame under the mutex and sends them after letting it go, so that a
// slow send does not block show(), hide() or the workers.
void PlotHub::frames() {
  const auto period = std::chrono::microseconds(1000000 / kFrameRate);
  auto next = std::chrono::steady_clock::now();
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      next += period;
      if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
      const auto now = std::chrono::steady_clock::now();
      // After a delay of more than ten periods, about 167 ms at 60 frames a second, the schedule
      // restarts from now; otherwise the missed frames would follow in a burst.
      if (now > next + 10 * period) next = now;
      for (auto& entry : plots_) {
        Plot& plot = entry.second;
        auto feed = feeds_.find(plot.request.port);
        if (feed == feeds_.end() || !feed->second.feed) continue;
        // Tested before the cursor moves, so a session that is not ready loses nothing as long as
        // the feed still keeps the samples.
        if (!sink_.ready(entry.first.first)) continue;
        PortFeed& source = *feed->second.feed;
        // The first frame waits until the feed has a sample, then starts up to the plot's window
        // length back, so a plot on a port already fed is filled at once.
        if (!plot.started) {
          double newest = 0;
          if (!source.newest(newest)) continue;
          plot.cursor = source.sequenceAt(newest - plot.request.seconds);
          plot.started = true;
        }
        plot.cursor = source.read(plot.cursor, [&](std::uint64_t, const TimedValues& s) {
          plot.envelope->add(s.t, s.values);
        });
        bool replaces = false;
        std::vector<double> rows = plot.envelope->take(replaces);
        if (rows.empty()) continue;
        const std::size_t width = plot.envelope->width();
        // Two plotted entries give a width of 5; ten doubles are then 2 rows, and the message has
        // 40 bytes of header and 80 of rows.
        const double header[5] = {static_cast<double>(plot.request.plot),
                                  static_cast<double>(plot.request.generation),
                                  static_cast<double>(rows.size() / width),
                                  static_cast<double>(width), replaces ? 1.0 : 0.0};
        std::string bytes(sizeof header + rows.size() * sizeof(double), '\0');
        std::memcpy(&bytes[0], header, sizeof header);
        std::memcpy(&bytes[sizeof header], rows.data(), rows.size() * sizeof(double));
        out.emplace_back(entry.first.first, std::move(bytes));
      }
    }
    for (auto& frame : out) sink_.send(frame.first, std::move(frame.second), true);
    out.clear();
  }
}

// Returns true with just the header line when the feed has no sample yet. The text reaches back no
// further than what the feed keeps, however large seconds is.
bool PlotHub::csv(const std::string& port, double seconds, std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = feeds_.find(port);
  if (it == feeds_.end() || !it->second.feed) return false;
  const PortFeed& feed = *it->second.feed;
  double newest = 0;
  text = "time,values\n";
  if (!feed.newest(newest)) return true;
  feed.read(feed.sequenceAt(newest - seconds), [&](std::uint64_t, const TimedValues& s) {
    char stamp[40];
    // The nanoseconds are padded to nine digits: 5 s and 40000000 ns print as 5.040000000, where
    // an unpadded number would read as 5.4.
    std::snprintf(stamp, sizeof stamp, "%lu.%09lu", static_cast<unsigned long>(s.sec),
                  static_cast<unsigned long>(s.nsec));
    text += stamp;
    for (double v : s.values) {
      char value[32];
      // 17 significant digits let a double be read back exactly.
      std::snprintf(value, sizeof value, ",%.17g", v);
      text += value;
    }
    text += '\n';
  });
  return true;
}

// Lists the keys of feeds_, so a port whose feed is still being made is included.
std::vector<std::string> PlotHub::fedPorts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> ports;
  for (const auto& f : feeds_) ports.push_back(f.first);
  return ports;
}

}  // namespace console
