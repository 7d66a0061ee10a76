/*
 * Formats the event's text into a stack buffer, cutting it at 127 characters, and passes it to the
 * listener, which must copy what it keeps.
 */
#include "Engine/Libraries/H/Graphics/GPUScopedFrameEvent_BC.h"

#include <cstdarg>
#include <cstdio>

GPUScopedFrameEvent_BC::Listener GPUScopedFrameEvent_BC::mspfnListener = nullptr;

GPUScopedFrameEvent_BC::GPUScopedFrameEvent_BC(const char* format, ...)
{
    if (mspfnListener == nullptr)
    {
        return;
    }
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    mspfnListener(text);
}
