/*
 * Builds the word list that sets up an ORB and starts an ORB from such a list. The two steps are
 * separate so that a caller can report the note on the Unix socket in between.
 */
#include <orbkit/orb_options.h>

#include <orbkit/socket_folder.h>

namespace orbkit {

std::vector<std::string> orbArguments(const Transport& transport,
                                      const std::vector<std::string>& user_words,
                                      std::string& note) {
  note.clear();
  bool own_endpoint = false;
  for (const std::string& word : user_words) {
    // 12 is the length of "-ORBendPoint". One match is enough to drop the default loopback
    // endpoint and the Unix socket below.
    own_endpoint = own_endpoint || word.compare(0, 12, "-ORBendPoint") == 0;
  }
  std::vector<std::string> words = {"-ORBgiopMaxMsgSize", std::to_string(kMaxMessageBytes),
                                    "-ORBclientConnectTimeOutPeriod",
                                    std::to_string(kConnectTimeoutMs)};
  if (transport.callTimeoutMs > 0) {
    words.push_back("-ORBclientCallTimeOutPeriod");
    words.push_back(std::to_string(transport.callTimeoutMs));
  }
  std::vector<std::string> tcp = transport.tcp;
  if (tcp.empty() && !own_endpoint) tcp.push_back("127.0.0.1:");
  for (std::string endpoint : tcp) {
    // Short forms are completed to omniORB's syntax: "all" becomes "giop:tcp::", "myhost" becomes
    // "giop:tcp:myhost:" and ":5000" becomes "giop:tcp::5000". A word that starts with "giop:"
    // passes unchanged.
    if (endpoint.compare(0, 5, "giop:") != 0) {
      if (endpoint == "all") {
        endpoint = ":";
      } else if (endpoint.find(':') == std::string::npos) {
        endpoint += ":";
      }
      endpoint = "giop:tcp:" + endpoint;
    }
    words.push_back("-ORBendPoint");
    words.push_back(endpoint);
  }
  if (transport.unixSocket && !own_endpoint) {
    std::string why;
    const std::string path = newSocketPath(why);
    if (path.empty()) {
      note = "no Unix-domain socket (" + why + "); serving on TCP only";
    } else {
      words.push_back("-ORBendPoint");
      words.push_back("giop:unix:" + path);
      words.push_back("-ORBunixTransportPermission");
      words.push_back("0600");
    }
  }
  words.insert(words.end(), user_words.begin(), user_words.end());
  return words;
}

CORBA::ORB_ptr initOrb(const std::string& program, const std::vector<std::string>& words) {
  std::vector<std::string> all(1, program);
  all.insert(all.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, so that vector must not change from here on and
  // must outlive the ORB_init call. ORB_init takes argc by reference, hence the local variable.
  for (std::string& word : all) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int argc = static_cast<int>(all.size());
  return CORBA::ORB_init(argc, argv.data());
}

}  // namespace orbkit
