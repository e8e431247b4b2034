// The window as a sink: it shows every picture (Window::show uploads only what changed).
#pragma once

#include "sink.h"

namespace host {

class Window;

class WindowSink : public Sink {
public:
    explicit WindowSink(Window& w) : window_(w) {}
    Pictures pictures() const override { return Pictures::All; }
    void frame(const pc::Frame& f) override;

private:
    Window& window_;
};

}  // namespace host
