/*
 * Keeps one stop-flag pointer per thread, which nested StopScopes swap in and restore and
 * throw_if_stopped() polls.
 */
#include "core/stop_request.hpp"

namespace gw {

namespace {

// Null on each new thread until a StopScope there sets it.
thread_local const StopFlag *current_flag = nullptr;

const char *stop_message(StopReason why) {
    switch (why) {
    case StopReason::abandoned:
        return "The client closed the connection";
    case StopReason::out_of_time:
        return "The request ran past its time budget";
    case StopReason::none:
        break;
    }
    return "The work was stopped";
}

} // namespace

WorkStopped::WorkStopped(StopReason why) : std::runtime_error(stop_message(why)), reason(why) {}

StopScope::StopScope(const StopFlag *flag) : previous_(current_flag) { current_flag = flag; }

StopScope::~StopScope() { current_flag = previous_; }

const StopFlag *current_stop_flag() { return current_flag; }

void throw_if_stopped() {
    // Two separate loads agree, since a reason once raised never changes.
    if (const StopFlag *flag = current_flag; flag && flag->raised())
        throw WorkStopped(flag->reason());
}

} // namespace gw
