#pragma once
#include <sys/types.h>
#include <atomic>
#include <filesystem>
#include <memory>
#include "platform/base/export.h"
#include "platform/base/hresult.h"
#include "platform/base/named_thread.h"
#include "platform/base/types.h"
#include "platform/base/unique_fd.h"
#include "platform/com/call_scheduler.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid.h"
#include "platform/ipc/unix_listener.h"

// One class a local server publishes: an owner-only socket named by the class id in the prefix's class
// folder, and the thread "kdx-com-listen" that accepts its connections and reads their requests.
//
// Design: each connection carries one object (the one its activation created), so a connection's calls
// are that object's calls. The listener reads a connection's next request only after the reply to its
// previous one has been sent, so a call never nests into a running call of its own connection and the
// apartment's queue holds at most one request per connection. The listener never waits for one connection:
// it reads each request as its bytes arrive, so a client that sends part of one holds up nobody else.
// It watches the class folder too: when the socket goes or something else takes its path (a plain file,
// the folder removed), the class is published there again unless a live server now holds it, so clients
// reach a running server whatever became of its socket file.
// Requests run on the apartment thread (the thread that registered the class) through its CallScheduler;
// replies are sent from there, each send bounded in time, so a client that stops reading loses its
// connection instead of holding up the apartment. A connection that closes or sends a malformed message is
// dropped and its object released on the apartment thread; an object inside a running call is released once
// that call has returned.
namespace plat::detail {

// The folder of the prefix that holds the class sockets, and the socket of one class in it.
PLAT_API std::filesystem::path classFolder();
PLAT_API std::filesystem::path classSocketPath(const CLSID& clsid);

class ClassPublication final {
  public:
    // Publishes `factory` for `clsid`; CO_E_OBJISREG when a live server has the class published. A
    // suspended publication accepts connections but serves them only after resume(). Any thread.
    static HRESULT publish(const CLSID& clsid, IUnknown* factory, bool suspended,
                           std::unique_ptr<ClassPublication>& out);
    ~ClassPublication();  // stops the thread, removes the socket, drops every connection
    ClassPublication(const ClassPublication&) = delete;
    ClassPublication& operator=(const ClassPublication&) = delete;

    void resume();

    struct Connection;

  private:
    ClassPublication(const CLSID& clsid, IUnknown* factory, bool suspended);
    void run();
    void wake() noexcept;
    // Called on the listener thread with a request of an idle connection.
    void dispatch(const std::shared_ptr<Connection>& connection, ReceivedFrame frame);
    void release(const std::shared_ptr<Connection>& connection);
    // Whether a live server listens at the class's socket.
    bool socketTaken() const;
    // Listens at the class's socket, replacing whatever is at its path: 0 or an errno value.
    int bindSocket();
    // Whether the file at the socket's path is still the socket this publication bound.
    bool socketIsOurs() const;
    void watchFolder();
    // Listener thread, on a change in the class folder: the socket is published again when it went. True
    // when it was bound anew.
    bool keepPublished();

    const CLSID clsid_;
    const std::filesystem::path path_;
    ComPtr<IUnknown> factory_;  // released on the apartment thread's revoke
    const std::shared_ptr<CallScheduler> scheduler_;
    UnixListener listener_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    UniqueFd wake_;
    UniqueFd watch_;                    // inotify on the class folder
    std::shared_ptr<UniqueFd> poller_;  // the listener's epoll set, shared with the connections
    std::atomic<bool> suspended_;
    std::atomic<bool> stopping_{false};
    std::unique_ptr<StoppableThread> thread_;
};

}  // namespace plat::detail

namespace plat::detail {
// The process's publications, by the cookie of their class-table registration. Any thread.
HRESULT publishClass(const CLSID& clsid, IUnknown* factory, bool suspended, DWORD cookie);
void revokePublication(DWORD cookie);
void resumePublications();
}  // namespace plat::detail
