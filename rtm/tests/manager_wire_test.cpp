// The manager's remote object as a client that knows only the wire facts
// sees it: every operation called by name through the dynamic invocation
// interface, with type codes built here from the repository ids and member
// orders of the interface (not from our IDL). A renamed id or operation, a
// reordered struct or enum, or a parameter in the wrong place fails here
// even where our own stubs and skeletons would still agree with each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rtm/idl/ManagerSkel.h>

#include "testsupport/process.h"

namespace {

// Starts a real rtcd process and talks to it over CORBA through requests built at run time.
// SetUp() launches it on a free port, waits for its reference file, then creates the ORB, the type
// codes and the object reference, each needing the one before. call() sends one operation by name
// and returns the result as an Any; code() reduces a return code to its number, and values() picks
// strings out of a name/value list. The single test is one long sequence on one manager: the
// module is loaded before its component is created, and shutdown comes last because it ends the
// process.
const std::string kRtcd = std::string(RTM_BINARY_DIR) + "/rtcd/rtcd";
const std::string kModules = std::string(RTM_BINARY_DIR) + "/tests/modules";

// Type codes for decoding replies, built from the innermost type outwards because each factory
// call needs its element types finished. The ids, member names and orders are typed in by hand, so
// they form a second source to hold the compiled ones against. The _var members release the type
// codes with the struct.
struct Types {
  explicit Types(CORBA::ORB_ptr orb) {
    CORBA::StructMemberSeq nv;
    nv.length(2);
    nv[0].name = "name";
    // The member takes ownership of what it is assigned, so the shared constant is duplicated
    // first; without that its reference would be released with nv.
    nv[0].type = CORBA::TypeCode::_duplicate(CORBA::_tc_string);
    nv[1].name = "value";
    nv[1].type = CORBA::TypeCode::_duplicate(CORBA::_tc_any);
    CORBA::TypeCode_var nameValue =
        orb->create_struct_tc("IDL:org.omg/SDOPackage/NameValue:1.0", "NameValue", nv);
    // A bound of 0 makes the sequence unbounded.
    CORBA::TypeCode_var nvSeq = orb->create_sequence_tc(0, nameValue);
    CORBA::TypeCode_var sdoList =
        orb->create_alias_tc("IDL:org.omg/SDOPackage/NVList:1.0", "NVList", nvSeq);
    // A list here is an alias of an alias: RTM/NVList stands for SDOPackage/NVList, which stands
    // for the sequence. Both ids have to appear in the type code.
    nvList = orb->create_alias_tc("IDL:RTM/NVList:1.0", "NVList", sdoList);

    // ModuleProfile and ManagerProfile both consist of the single member properties, so one member
    // list serves both and only id and name differ.
    CORBA::StructMemberSeq props;
    props.length(1);
    props[0].name = "properties";
    props[0].type = CORBA::TypeCode::_duplicate(nvList);
    CORBA::TypeCode_var module =
        orb->create_struct_tc("IDL:RTM/ModuleProfile:1.0", "ModuleProfile", props);
    CORBA::TypeCode_var moduleSeq = orb->create_sequence_tc(0, module);
    moduleList =
        orb->create_alias_tc("IDL:RTM/ModuleProfileList:1.0", "ModuleProfileList", moduleSeq);
    managerProfile = orb->create_struct_tc("IDL:RTM/ManagerProfile:1.0", "ManagerProfile", props);

    // An enum travels as the position of its name, so this order is the contract:
    // OUT_OF_RESOURCES, the fifth name, is sent as 4.
    CORBA::EnumMemberSeq codes;
    const char* const names[] = {"RTC_OK",      "RTC_ERROR",        "BAD_PARAMETER",
                                 "UNSUPPORTED", "OUT_OF_RESOURCES", "PRECONDITION_NOT_MET"};
    codes.length(6);
    for (CORBA::ULong i = 0; i < 6; ++i) codes[i] = names[i];
    returnCode = orb->create_enum_tc("IDL:omg.org/RTC/ReturnCode_t:1.0", "ReturnCode_t", codes);
    rtObject = orb->create_interface_tc("IDL:omg.org/RTC/RTObject:1.0", "RTObject");
    CORBA::TypeCode_var rtSeq = orb->create_sequence_tc(0, rtObject);
    rtcList = orb->create_alias_tc("IDL:omg.org/RTC/RTCList:1.0", "RTCList", rtSeq);
    manager = orb->create_interface_tc("IDL:RTM/Manager:1.0", "Manager");
    CORBA::TypeCode_var mgrSeq = orb->create_sequence_tc(0, manager);
    managerList = orb->create_alias_tc("IDL:RTM/ManagerList:1.0", "ManagerList", mgrSeq);
  }
  CORBA::TypeCode_var nvList, moduleList, managerProfile, returnCode, rtObject, rtcList, manager,
      managerList;
};

class ManagerWire : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testsupport::freePort();
    dir_ = testsupport::tempDir("manager_wire");
    // Naming is switched off so that no name server is needed. The endpoint comes from
    // corba.master_manager, and manager.refstring_path names the file that is polled below.
    rtcd_ = testsupport::Process(
        {kRtcd, "-d", "-o", "naming.enable:NO", "-o",
         "corba.master_manager:127.0.0.1:" + std::to_string(port_), "-o",
         "manager.modules.load_path:" + kModules, "-o",
         "manager.refstring_path:" + dir_ + "/manager.ref"},
        testsupport::ProcessOptions{dir_, {}, dir_ + "/rtcd.out", dir_ + "/rtcd.err", ""});
    // The port opens with the ORB, before the manager's object is there;
    // the reference file is written once the object answers.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return testsupport::readFile(dir_ + "/manager.ref").compare(0, 4, "IOR:") == 0; },
        30))
        << testsupport::readFile(dir_ + "/rtcd.err");
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr);
    types_.reset(new Types(orb_));
    // Host, port and the object key "manager" are enough for a corbaloc reference, so the client
    // does not depend on the IOR in the file.
    std::string loc = "corbaloc:iiop:127.0.0.1:" + std::to_string(port_) + "/manager";
    mgr_ = orb_->string_to_object(loc.c_str());
  }

  void TearDown() override {
    // The process keeps its output and reference files in dir_, so it is stopped before the
    // directory is removed.
    rtcd_.stop();
    testsupport::removeTree(dir_);
  }

  // Calls op with string arguments; the result decoded with type ret.
  CORBA::Any call(const char* op, CORBA::TypeCode_ptr ret,
                  const std::vector<std::string>& args = {}) {
    CORBA::Request_var req = mgr_->_request(op);
    // Arguments are unnamed and matched by position, so the order of args is the order of the
    // operation's parameters.
    for (const std::string& a : args) req->add_in_arg() <<= a.c_str();
    // Has to be set before invoke(), since the reply is decoded with this type code.
    req->set_return_type(ret);
    req->invoke();
    CORBA::Exception* e = req->env()->exception();
    // Records a failure without ending the test, so the return value is still handed back and a
    // caller's extraction can fail in turn.
    if (e != nullptr) ADD_FAILURE() << op << " raised " << e->_name();
    return req->return_value();
  }

  // rc starts as RTC_ERROR so that a failed extraction cannot pass for RTC_OK. The extraction
  // compares the hand-built type code with the compiled enum, so a difference between them shows
  // up here.
  CORBA::ULong code(const char* op, const std::vector<std::string>& args = {}) {
    CORBA::Any result = call(op, types_->returnCode, args);
    RTC::ReturnCode_t rc = RTC::RTC_ERROR;
    EXPECT_TRUE(result >>= rc) << op;
    return static_cast<CORBA::ULong>(rc);
  }

  // Returns every string entry under name: none gives an empty vector, a duplicate gives two
  // elements, and a value of another type is skipped. The extracted pointer still belongs to the
  // Any, hence the copy into a std::string.
  std::vector<std::string> values(const SDOPackage::NVList& list, const char* name) {
    std::vector<std::string> found;
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
      const char* value = nullptr;
      if (std::string(list[i].name.in()) == name && (list[i].value >>= value)) {
        found.push_back(value);
      }
    }
    return found;
  }

  int port_ = 0;
  std::string dir_;
  testsupport::Process rtcd_;
  CORBA::ORB_var orb_;
  std::unique_ptr<Types> types_;
  CORBA::Object_var mgr_;
};

TEST_F(ManagerWire, EveryOperationAnswersByTheIdsAndLayoutsOfTheInterface) {
  EXPECT_TRUE(mgr_->_is_a("IDL:RTM/Manager:1.0"));
  // The object key is the manager's name, case and all.
  std::string upper = "corbaloc:iiop:127.0.0.1:" + std::to_string(port_) + "/Manager";
  CORBA::Object_var other = orb_->string_to_object(upper.c_str());
  EXPECT_TRUE(other->_non_existent());
  // The reference file: an IOR whose type id is the manager's.
  std::string ior = testsupport::readFile(dir_ + "/manager.ref");
  ASSERT_EQ(ior.compare(0, 4, "IOR:"), 0);
  std::string bytes;
  // Two hex digits make one byte. The bound i + 1 leaves out a lone last character, such as a
  // newline.
  for (std::size_t i = 4; i + 1 < ior.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(ior.substr(i, 2), nullptr, 16));
  }
  // The first eight bytes are the byte order flag, three bytes of padding and the four-byte string
  // length; the 19 characters of the type id follow.
  EXPECT_EQ(bytes.substr(8, 19), "IDL:RTM/Manager:1.0");

  // Return codes by their position: RTC_OK 0, RTC_ERROR 1, BAD_PARAMETER 2.
  EXPECT_EQ(code("load_module", {"Missing.so", ""}), 2u);
  // The file exists but the named init function does not, which is a plain error and not a bad
  // parameter. The module count of 1 below also shows that this attempt left no entry behind.
  EXPECT_EQ(code("load_module", {"TestProbe.so", "NoSuchInit"}), 1u);
  EXPECT_EQ(code("load_module", {"TestProbe.so", ""}), 0u);

  const RTM::ModuleProfileList* modules = nullptr;
  CORBA::Any loaded = call("get_loaded_modules", types_->moduleList);
  // The extracted pointer leads into the Any, which keeps ownership, so loaded has to stay alive
  // while modules is used. The same holds for each list below.
  ASSERT_TRUE(loaded >>= modules);
  ASSERT_EQ(modules->length(), 1u);
  EXPECT_EQ(values((*modules)[0].properties, "file_path"),
            std::vector<std::string>{kModules + "/TestProbe.so"});
  CORBA::Any loadable = call("get_loadable_modules", types_->moduleList);
  ASSERT_TRUE(loadable >>= modules);
  ASSERT_EQ(modules->length(), 1u);
  EXPECT_EQ(values((*modules)[0].properties, "module_file_name"),
            std::vector<std::string>{"TestProbe.so"});
  // The factory is there only because loading the module ran its init function, which registers
  // Probe.
  CORBA::Any factories = call("get_factory_profiles", types_->moduleList);
  ASSERT_TRUE(factories >>= modules);
  ASSERT_EQ(modules->length(), 1u);
  EXPECT_EQ(values((*modules)[0].properties, "implementation_id"),
            std::vector<std::string>{"Probe"});

  // The part after "?" sets properties of the new component; the name Wire is what
  // delete_component is given later.
  CORBA::Any created = call("create_component", types_->rtObject, {"Probe?instance_name=Wire"});
  CORBA::Object_var comp;
  ASSERT_TRUE(created >>= CORBA::Any::to_object(comp.out()));
  ASSERT_FALSE(CORBA::is_nil(comp));
  EXPECT_TRUE(comp->_is_a("IDL:omg.org/RTC/RTObject:1.0"));
  const RTC::RTCList* comps = nullptr;
  CORBA::Any listed = call("get_components", types_->rtcList);
  ASSERT_TRUE(listed >>= comps);
  ASSERT_EQ(comps->length(), 1u);
  EXPECT_TRUE((*comps)[0]->_is_equivalent(comp));
  const RTC::ComponentProfileList* profiles = nullptr;
  // Decoded with the compiled type code, not one from Types, so this step is about the contents of
  // the profile.
  CORBA::Any described = call("get_component_profiles", RTC::_tc_ComponentProfileList);
  ASSERT_TRUE(described >>= profiles);
  ASSERT_EQ(profiles->length(), 1u);
  EXPECT_STREQ((*profiles)[0].instance_name.in(), "Wire");
  EXPECT_STREQ((*profiles)[0].type_name.in(), "Probe");

  // set_configuration(name, value), in that order.
  EXPECT_EQ(code("set_configuration", {"wire.key", "wire value"}), 0u);
  const SDOPackage::NVList* conf = nullptr;
  CORBA::Any configuration = call("get_configuration", types_->nvList);
  ASSERT_TRUE(configuration >>= conf);
  EXPECT_EQ(values(*conf, "wire.key"), std::vector<std::string>{"wire value"});
  const RTM::ManagerProfile* profile = nullptr;
  CORBA::Any mgrProfile = call("get_profile", types_->managerProfile);
  ASSERT_TRUE(mgrProfile >>= profile);
  EXPECT_EQ(values(profile->properties, "name"), std::vector<std::string>{"manager"});
  EXPECT_EQ(values(profile->properties, "is_master"), std::vector<std::string>{"YES"});

  CORBA::Boolean master = false;
  // Boolean shares its C++ representation with other CORBA types, so an Any needs the to_boolean
  // wrapper to tell them apart.
  ASSERT_TRUE(call("is_master", CORBA::_tc_boolean) >>= CORBA::Any::to_boolean(master));
  EXPECT_TRUE(master);
  for (const char* op : {"get_master_managers", "get_slave_managers"}) {
    const RTM::ManagerList* managers = nullptr;
    CORBA::Any list = call(op, types_->managerList);
    ASSERT_TRUE(list >>= managers) << op;
    EXPECT_EQ(managers->length(), 0u) << op;
  }
  // A manager is not its own slave; one that is not a slave cannot be removed.
  for (const char* op : {"add_slave_manager", "remove_slave_manager", "add_master_manager",
                         "remove_master_manager"}) {
    // call() passes strings only, so the request is built by hand to send the manager itself as
    // the argument. rc starts as RTC_OK so that a failed extraction cannot look like the expected
    // BAD_PARAMETER.
    CORBA::Request_var req = mgr_->_request(op);
    req->add_in_arg() <<= RTM::Manager::_narrow(mgr_);
    req->set_return_type(types_->returnCode);
    req->invoke();
    RTC::ReturnCode_t rc = RTC::RTC_OK;
    EXPECT_TRUE(req->return_value() >>= rc) << op;
    EXPECT_EQ(rc, RTC::BAD_PARAMETER) << op;
  }

  EXPECT_EQ(code("delete_component", {"NoSuch"}), 2u);
  EXPECT_EQ(code("delete_component", {"Wire"}), 0u);
  EXPECT_EQ(code("unload_module", {"NoSuch.so"}), 2u);
  // Both operations report success, and the same process must go on answering, as the calls after
  // them need it.
  EXPECT_EQ(code("fork"), 0u);
  EXPECT_EQ(code("restart"), 0u);
  CORBA::Object_var service;
  ASSERT_TRUE(call("get_service", CORBA::_tc_Object, {"any"}) >>=
              CORBA::Any::to_object(service.out()));
  // A nil reference is a proper reply: the extraction above must succeed, and only then is the
  // result tested for nil.
  EXPECT_TRUE(CORBA::is_nil(service));

  // The reply has to arrive before the process ends; after that it gets ten seconds to exit with
  // status 0.
  EXPECT_EQ(code("shutdown"), 0u);
  EXPECT_EQ(testsupport::exitCode(rtcd_.wait(10)), 0);
}

}  // namespace
