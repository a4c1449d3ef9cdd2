// The local transport seen from outside: a probe_comp process serves on
// TCP and on a Unix-domain socket in a folder of the user's own (here a
// private $XDG_RUNTIME_DIR); its references carry both, an omniORB client
// on this host (the test) connects over the socket, and the socket is gone
// after a clean exit. Where the folder is not the user's alone, or
// corba.endpoints turns the socket off, the process serves on TCP only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <rtm/RTC.h>

#include "testsupport/naming.h"
#include "testsupport/process.h"

namespace {

CORBA::ORB_var g_orb;

class OrbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int argc = 1;
    char name[] = "local_transport_test";
    char* argv[] = {name, nullptr};
    g_orb = CORBA::ORB_init(argc, argv);
  }
  void TearDown() override { g_orb->destroy(); }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

std::string hostName() {
  utsname u;
  uname(&u);
  return u.nodename;
}

// What catior says about an IOR.
std::string catior(const std::string& ior) {
  std::string out;
  FILE* pipe = popen(("catior " + ior + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// The socket path of the IOR's Unix-transport component ("" when none).
std::string unixSocketOf(const std::string& catior_text) {
  const std::string tag = "TAG_OMNIORB_UNIX_TRANS ";
  std::string::size_type at = catior_text.find(tag);
  if (at == std::string::npos) return "";
  std::string line = catior_text.substr(at + tag.size());
  line = line.substr(0, line.find('\n'));
  return line.substr(line.find(' ') + 1);
}

// Sockets bound to path, the listening one and the connections it accepted.
int socketsAt(const std::string& path) {
  std::ifstream in("/proc/net/unix");
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0)
      ++n;
  }
  return n;
}

// A naming service and a probe_comp process whose $XDG_RUNTIME_DIR is a
// folder of the test's own.
class Served {
 public:
  Served() : dir_(testsupport::tempDir("local_transport")), runtime_(dir_ + "/run") {
    mkdir(runtime_.c_str(), 0700);
  }
  ~Served() { testsupport::removeTree(dir_); }

  void start(const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {std::string(RTM_TEST_PROGS_DIR) + "/probe_comp", "-o",
                                     "corba.nameservers: " + ns_.hostPort(), "-o",
                                     "manager.components.precreate: Probe"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    testsupport::ProcessOptions options;
    options.env = {"XDG_RUNTIME_DIR=" + runtime_};
    proc = testsupport::Process(argv, options);
  }

  // The component's reference from the naming service.
  RTC::RTObject_ptr component() {
    CORBA::Object_var obj = g_orb->string_to_object(ns_.corbaloc().c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
    CosNaming::Name name;
    name.length(2);
    name[0].id = CORBA::string_dup(hostName().c_str());
    name[0].kind = CORBA::string_dup("host_cxt");
    name[1].id = CORBA::string_dup("Probe0");
    name[1].kind = CORBA::string_dup("rtc");
    RTC::RTObject_ptr found = RTC::RTObject::_nil();
    testsupport::waitFor(
        [&] {
          try {
            CORBA::Object_var resolved = root->resolve(name);
            found = RTC::RTObject::_narrow(resolved);
            return true;
          } catch (const CORBA::Exception&) {
            return !proc.running();
          }
        },
        10.0);
    return found;
  }

  const std::string& runtime() const { return runtime_; }
  std::string folder() const { return runtime_ + "/tabrimon"; }

  testsupport::Process proc;

 private:
  std::string dir_;
  std::string runtime_;
  testsupport::NamingService ns_;
};

TEST(LocalTransport, ServesOnBothAndALocalClientTakesTheSocket) {
  Served served;
  served.start({});
  RTC::RTObject_var comp = served.component();
  ASSERT_FALSE(CORBA::is_nil(comp)) << served.proc.err();
  CORBA::String_var ior = g_orb->object_to_string(comp);
  const std::string profiles = catior(std::string(ior));
  EXPECT_NE(profiles.find("IIOP 1.2 127.0.0.1 "), std::string::npos) << profiles;
  const std::string socket = unixSocketOf(profiles);
  ASSERT_EQ(socket.rfind(served.folder() + "/", 0), 0u) << profiles;

  struct stat folder;
  ASSERT_EQ(lstat(served.folder().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, geteuid());
  struct stat file;
  ASSERT_EQ(lstat(socket.c_str(), &file), 0);
  EXPECT_TRUE(S_ISSOCK(file.st_mode));

  // The call goes over a connection the process accepted on its socket.
  RTC::ComponentProfile_var profile = comp->get_component_profile();
  EXPECT_STREQ(profile->instance_name, "Probe0");
  EXPECT_GE(socketsAt(socket), 2) << "no connection accepted on " << socket;

  served.proc.signal(SIGTERM);
  EXPECT_EQ(testsupport::exitCode(served.proc.wait(10.0)), 0) << served.proc.err();
  EXPECT_NE(lstat(socket.c_str(), &file), 0) << socket << " left behind";
}

TEST(LocalTransport, TcpOnlyWhereTheSocketIsOffOrItsFolderNotPrivate) {
  struct Row {
    const char* what;
    std::vector<std::string> extra;
    std::function<void(const Served&)> prepare;
    bool warned;
  };
  const Row rows[] = {
      {"unix:off in corba.endpoints",
       {"-o", "corba.endpoints: 127.0.0.1:, unix:off"},
       [](const Served&) {},
       false},
      {"a folder open to others",
       {},
       [](const Served& s) {
         mkdir(s.folder().c_str(), 0755);
         chmod(s.folder().c_str(), 0755);
       },
       true},
      {"a symbolic link to a private folder",
       {},
       [](const Served& s) {
         const std::string target = s.runtime() + "/elsewhere";
         mkdir(target.c_str(), 0700);
         ASSERT_EQ(symlink(target.c_str(), s.folder().c_str()), 0);
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Served served;
    row.prepare(served);
    served.start(row.extra);
    RTC::RTObject_var comp = served.component();
    ASSERT_FALSE(CORBA::is_nil(comp)) << served.proc.err();
    CORBA::String_var ior = g_orb->object_to_string(comp);
    const std::string profiles = catior(std::string(ior));
    EXPECT_EQ(unixSocketOf(profiles), "") << profiles;
    RTC::ComponentProfile_var profile = comp->get_component_profile();
    EXPECT_STREQ(profile->instance_name, "Probe0");
    const bool warned = served.proc.err().find("no Unix-domain socket") != std::string::npos;
    EXPECT_EQ(warned, row.warned) << served.proc.err();
    served.proc.signal(SIGTERM);
    EXPECT_EQ(testsupport::exitCode(served.proc.wait(10.0)), 0) << served.proc.err();
  }
}

}  // namespace
