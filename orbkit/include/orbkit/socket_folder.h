// The folder of this user's Unix-domain sockets and the socket of this
// process. The folder is $XDG_RUNTIME_DIR/tabrimon, else
// /tmp/tabrimon-<uid>, made with mode 0700 when missing; it is refused
// when it is a symbolic link, belongs to someone else or is open to others,
// since then nobody but this user could be trusted to be at the other end
// of a socket there. A socket is named "<pid>-<random>"; the sockets that
// killed processes left behind (no process of that pid, nobody accepting)
// are removed whenever a process of ours opens the folder. omniORB removes
// a socket when its ORB shuts down; a process that exits without that
// removes its own from an exit handler (a child made by fork leaves it).
// Valid C++14.
#ifndef ORBKIT_SOCKET_FOLDER_H
#define ORBKIT_SOCKET_FOLDER_H

#include <string>

namespace orbkit {

// A fresh socket path for this process, or "" (and why) when the folder
// cannot be trusted.
std::string newSocketPath(std::string& why);

}  // namespace orbkit

#endif
