// A named frame event: brackets one phase of the frame for GPU profiling tools. It records nothing on this
// platform; a profiler (or a test) may install a listener that hears each event's text as it opens.
#pragma once

class GPUScopedFrameEvent_BC
{
public:
    typedef void (*Listener)(const char* text);

    // Printf-style text; formatted only when a listener is installed.
    explicit GPUScopedFrameEvent_BC(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~GPUScopedFrameEvent_BC() {}

    GPUScopedFrameEvent_BC(const GPUScopedFrameEvent_BC&) = delete;
    GPUScopedFrameEvent_BC& operator=(const GPUScopedFrameEvent_BC&) = delete;

    // Null removes it.
    static void SetListener(Listener listener) { mspfnListener = listener; }

private:
    static Listener mspfnListener;
};
