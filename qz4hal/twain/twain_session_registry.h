#pragma once
#include "qz4hal/twain/twain_defs.h"

class CTWAINSession;

// The process-wide map from session id to session. Sessions are owned by their users; one lock guards the
// map, and the source-manager callback holds it while it looks a session up and writes to it, so a session
// removed here before it is destroyed is never written to afterwards. Any thread.
class CTWAINSessionRegistry final {
  public:
    // The smallest positive id the map does not hold (0 when every id below 0x7FFFFFFF is taken).
    static TW_INT32 NextId();
    // Holds the smallest free id for an open under way (0 when none is left); Add fills it, Remove gives it
    // back.
    static TW_INT32 Reserve();
    // Enters the session under its m_nId, also into an id this thread reserved; false when the id is
    // taken by another session.
    static bool Add(CTWAINSession* session);
    static void Remove(TW_INT32 id);
    // For the application's thread, which alone adds and removes its sessions.
    static CTWAINSession* Find(TW_INT32 id);
    // A source's notification: stores the message as the session's last one (MSG_XFERREADY also puts it in
    // state 6) and signals its event. False when no session has the id.
    static bool Notify(TW_INT32 id, TW_UINT16 message);
};
