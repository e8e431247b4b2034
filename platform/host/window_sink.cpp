/*
 * Forwards each frame to the window within the call; the sink itself keeps no copy.
 */
#include "window_sink.h"

#include "window.h"

namespace host {

void WindowSink::frame(const pc::Frame& f) { window_.show(f); }

}  // namespace host
