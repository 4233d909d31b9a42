/*
 * Watches logind over the system bus through sd-bus. The constructor opens the bus, matches
 * PrepareForSleep and seat0's PropertiesChanged, creates an eventfd for stopping, seeds
 * LogindEvents with the current active session, and then starts a thread running run. That thread
 * processes bus messages, whose callbacks route through sleepSignalled or seatChanged into
 * deliverAll and on to the deliver callback. If any setup step fails, no thread starts and nothing
 * is delivered. The destructor wakes the thread through the eventfd, joins it, then drops the
 * slots and closes the bus.
 */
#include "platform/devices/logind_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include "platform/base/debug_output.h"
#include "platform/base/format.h"

namespace plat {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSeat = "/org/freedesktop/login1/seat/seat0";

// How long a question to logind may take; the thread answers nothing else meanwhile.
constexpr std::uint64_t kCallTimeoutUsec = 2'000'000;

// A property of a logind object, entered so that its value of `contents` is read next. Asked without
// activating logind: a bus without it answers at once instead of starting it. 0 or a negative errno.
int getProperty(sd_bus* bus, const char* path, const char* interface, const char* name, const char* contents,
                sd_bus_message*& reply) {
    // The call message is released whatever happened; the caller unrefs reply in every case,
    // including when the variant could not be entered.
    sd_bus_message* call = nullptr;
    int err =
        sd_bus_message_new_method_call(bus, &call, kLogind, path, "org.freedesktop.DBus.Properties", "Get");
    if (err >= 0) err = sd_bus_message_append(call, "ss", interface, name);
    if (err >= 0) err = sd_bus_message_set_auto_start(call, 0);
    if (err >= 0) err = sd_bus_call(bus, call, kCallTimeoutUsec, nullptr, &reply);
    sd_bus_message_unref(call);
    // Enters the variant expecting the `contents` signature, so a value of another type fails
    // here.
    if (err >= 0) err = sd_bus_message_enter_container(reply, 'v', contents);
    // Positive sd-bus results collapse to 0.
    return err < 0 ? err : 0;
}

// A message whose boolean cannot be read is dropped; returning 0 reports it as handled without
// error.
int onSleep(sd_bus_message* message, void* self, sd_bus_error*) {
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) >= 0)
        static_cast<LogindMonitor*>(self)->sleepSignalled(sleeping != 0);
    return 0;
}

// The message's contents are ignored; seatChanged asks logind for the session itself.
int onSeatChanged(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<LogindMonitor*>(self)->seatChanged();
    return 0;
}

}  // namespace

LogindMonitor::LogindMonitor(Deliver deliver) : deliver_(std::move(deliver)) {
    int err = sd_bus_open_system(&bus_);
    if (err >= 0)
        err = sd_bus_match_signal(bus_, &sleepSlot_, kLogind, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForSleep", &onSleep, this);
    if (err >= 0)
        err = sd_bus_match_signal(bus_, &seatSlot_, kLogind, kSeat, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", &onSeatChanged, this);
    if (err >= 0) {
        // Nonblocking, so the destructor's write cannot block.
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) err = -errno;
    }
    if (err < 0) {
        // The monitor stays inert from here; with no thread_, the destructor skips the wake and
        // the join.
        OutputDebugStringW(FormatWC(u"kdx: device events: logind is not watched (errno %d)", -err).c_str());
        return;
    }
    // Seeded before the thread starts, so the first change names the session active at start; the
    // seed itself is delivered as nothing.
    events_ = std::make_unique<LogindEvents>(activeSession());
    thread_ = std::make_unique<StoppableThread>("kdx-dev-logind", [this] { run(); });
}

LogindMonitor::~LogindMonitor() {
    if (thread_) {
        const std::uint64_t one = 1;
        // The value written only makes the eventfd readable, which ends run's poll.
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof(one));
        thread_->join(std::chrono::seconds(5));
    }
    sd_bus_slot_unref(seatSlot_);
    sd_bus_slot_unref(sleepSlot_);
    // Sends any queued outgoing messages before closing the bus.
    sd_bus_flush_close_unref(bus_);
}

// id and path point into reply, which is why the second query uses path before reply is released
// at the end.
LogindMessage LogindMonitor::activeSession() {
    LogindMessage active{LogindMessage::Kind::ActiveSession, false, {}, 0};
    sd_bus_message* reply = nullptr;
    const char* id = nullptr;
    const char* path = nullptr;
    // If any step fails, the id stays empty and is treated as no active session.
    if (getProperty(bus_, kSeat, "org.freedesktop.login1.Seat", "ActiveSession", "(so)", reply) == 0 &&
        sd_bus_message_read(reply, "(so)", &id, &path) >= 0 && id && path)
        active.sessionId = id;
    if (!active.sessionId.empty()) {
        sd_bus_message* user = nullptr;
        std::uint32_t uid = 0;
        const char* userPath = nullptr;
        // If the user cannot be read, the user id stays 0.
        if (getProperty(bus_, path, "org.freedesktop.login1.Session", "User", "(uo)", user) == 0 &&
            sd_bus_message_read(user, "(uo)", &uid, &userPath) >= 0)
            active.userId = uid;
        sd_bus_message_unref(user);
    }
    sd_bus_message_unref(reply);
    return active;
}

void LogindMonitor::deliverAll(const LogindMessage& message) {
    for (const ServiceEvent& event : events_->onMessage(message))
        deliver_(event);
}

void LogindMonitor::sleepSignalled(bool sleeping) {
    deliverAll({LogindMessage::Kind::PrepareForSleep, sleeping, {}, 0});
}

void LogindMonitor::seatChanged() {
    // The signal may carry the new value or only name it invalidated: ask for it either way.
    deliverAll(activeSession());
}

void LogindMonitor::run() {
    for (;;) {
        int processed = 0;
        // Handles every ready message, running the callbacks, before waiting again.
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        // A negative result ends the thread.
        if (processed < 0) return;  // the bus has gone: no more events
        std::uint64_t usec = UINT64_MAX;
        sd_bus_get_timeout(bus_, &usec);
        int timeout = -1;
        // sd-bus gives an absolute CLOCK_MONOTONIC deadline in microseconds, or UINT64_MAX for
        // none. It becomes milliseconds from now, rounded up and capped at 60000: a deadline of
        // 2,500,400 with now at 1,000,000 gives 1501.
        if (usec != UINT64_MAX) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowUsec =
                static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
            const std::uint64_t left = usec <= nowUsec ? 0 : (usec - nowUsec + 999) / 1000;
            timeout = static_cast<int>(std::min<std::uint64_t>(left, 60000));
        }
        pollfd fds[2] = {{wake_.get(), POLLIN, 0},
                         {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}};
        // EINTR just loops; any other poll failure ends the thread.
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
        // A readable eventfd stops the loop even when the bus is also ready.
        if (fds[0].revents) return;
    }
}

}  // namespace plat
