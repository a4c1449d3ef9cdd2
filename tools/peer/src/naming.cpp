/*
 * Turns a parsed path into a CORBA object by way of the naming service at the path's address, and
 * lists what a context holds. resolvePath gets the root context from rootContext, then asks it for
 * the whole name in one call. CORBA exceptions caught here become errors that carry the path or
 * address, so a message can be understood without knowing the call behind it. The object
 * references returned belong to the caller.
 */
#include <peer/naming.h>

#include <algorithm>

#include <peer/failure.h>

namespace peer {

namespace {

std::string joinParts(const std::vector<NamePart>& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i > 0) text += '/';
    text += partText(parts[i]);
  }
  return text;
}

Failure downFailure(const RtPath& path, const CORBA::SystemException& e) {
  return Failure("cannot reach the naming service at " + path.address() + " (" + path.corbaloc() +
                 "): " + describe(e));
}

}  // namespace

CosNaming::NamingContext_ptr rootContext(CORBA::ORB_ptr orb, const RtPath& path) {
  try {
    CORBA::Object_var obj = orb->string_to_object(path.corbaloc().c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
    // _narrow answers nil, without an exception, for an object of another type, so this case needs
    // its own test.
    if (CORBA::is_nil(root)) {
      throw Failure("the object at " + path.corbaloc() + " is not a naming service");
    }
    return root._retn();
  } catch (const CORBA::SystemException& e) {
    throw downFailure(path, e);
  }
}

CORBA::Object_ptr resolvePath(CORBA::ORB_ptr orb, const RtPath& path) {
  CosNaming::NamingContext_var root = rootContext(orb, path);
  // A path with only a host means the root context itself. The duplicate goes to the caller, as
  // root releases its own reference on return.
  if (path.name.empty()) return CORBA::Object::_duplicate(root);
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(path.name.size()));
  for (std::size_t i = 0; i < path.name.size(); ++i) {
    name[i].id = path.name[i].id.c_str();
    name[i].kind = path.name[i].kind.c_str();
  }
  try {
    return root->resolve(name);
  } catch (const CosNaming::NamingContext::NotFound& e) {
    // rest_of_name is what could not be resolved; the parts before it exist.
    std::size_t found =
        path.name.size() - std::min<std::size_t>(e.rest_of_name.length(), path.name.size());
    // For a/b/c with two parts in rest_of_name, found is 3 - 2 = 1 and joinParts shows found + 1 =
    // 2 parts: "a/b is not bound". The min keeps the unsigned subtraction from wrapping, and
    // joinParts stops at the last part when found + 1 goes past it.
    throw NotBound(path.text + ": not found in the naming service at " + path.address() + " (" +
                   joinParts(path.name, found + 1) + " is not bound)");
  } catch (const CosNaming::NamingContext::CannotProceed&) {
    throw Failure(path.text + ": the naming service at " + path.address() +
                  " cannot resolve the name");
  } catch (const CosNaming::NamingContext::InvalidName&) {
    throw Failure(path.text + ": not a valid name");
  } catch (const CORBA::SystemException& e) {
    throw downFailure(path, e);
  }
}

std::vector<Binding> listContext(CosNaming::NamingContext_ptr context, const RtPath& path) {
  std::vector<Binding> result;
  auto add = [&result](const CosNaming::BindingList& list) {
    for (CORBA::ULong i = 0; i < list.length(); ++i) {
      const CosNaming::Name& n = list[i].binding_name;
      // Without a last part, n.length() - 1 below would wrap around.
      if (n.length() == 0) continue;
      Binding b;
      b.part = {n[n.length() - 1].id.in(), n[n.length() - 1].kind.in()};
      b.context = list[i].binding_type == CosNaming::ncontext;
      result.push_back(b);
    }
  };
  remote("listing " + path.text + " in the naming service at " + path.address(), [&] {
    CosNaming::BindingList_var first;
    CosNaming::BindingIterator_var rest;
    // The first reply holds at most 1000 bindings; the iterator hands out the others and is nil if
    // there are none.
    context->list(1000, first.out(), rest.out());
    add(first.in());
    if (!CORBA::is_nil(rest)) {
      CosNaming::BindingList_var more;
      while (rest->next_n(1000, more.out())) add(more.in());
      // The iterator is an object in the naming service and stays there until destroyed.
      rest->destroy();
    }
  });
  std::sort(result.begin(), result.end(),
            [](const Binding& a, const Binding& b) { return partText(a.part) < partText(b.part); });
  return result;
}

}  // namespace peer
