#pragma once
#include <functional>
#include <memory>
#include <optional>
#include "platform/base/mutex.h"

// The end of a job that a Read reports brings work its client need not wait for: the counters, and in the
// service's scanner the LCD's counter pages. A remote client has its answer only once the Read returns and
// the reply goes out, so during a remote Read the job's end is only noted; when the Read returns it is
// posted to the calling (apartment) thread's queue, behind that reply, and finished there. Before the
// scanner serves its next call the job's end is finished: a call that comes before the posted work, and
// the scanner's destruction, finish it first (RunPending). An in-process Read, whose caller waits for its
// return anyway, finishes the job's end at once, as a read outside a Read does.
class JobEndAfterAnswer final {
  public:
    // `finish` does the work of a job's end on the device handle it ended on.
    explicit JobEndAfterAnswer(std::function<void(void* hDevice)> finish);
    JobEndAfterAnswer(const JobEndAfterAnswer&) = delete;
    JobEndAfterAnswer& operator=(const JobEndAfterAnswer&) = delete;
    // A job's end still waiting is dropped: the owner runs RunPending in its destructor while the work can
    // still be done.
    ~JobEndAfterAnswer();

    // The span of one Read: job ends reached inside it wait for its end when `bAfterAnswer` is set. Read's
    // thread; Reads do not nest.
    class ReadScope final {
      public:
        ReadScope(JobEndAfterAnswer& owner, bool bAfterAnswer);
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        // Posts a noted job end to the calling thread, or finishes it at once when nothing can be posted.
        ~ReadScope();

      private:
        JobEndAfterAnswer& owner_;
    };

    // The driver reported the end of a job on `hDevice`: noted inside a Read that answers first, else
    // finished now. Any thread.
    void Reached(void* hDevice);
    // Finishes a job end that still waits; nothing when none does. The thread of the Reads.
    void RunPending();

  private:
    struct State {
        plat::Mutex mutex;
        bool bDeferring PLAT_GUARDED_BY(mutex) = false;
        std::optional<void*> noted PLAT_GUARDED_BY(mutex);
    };

    void EndRead();

    std::function<void(void*)> finish_;
    // Shared with the posted work, which does nothing once its owner has gone.
    std::shared_ptr<State> state_;
};
