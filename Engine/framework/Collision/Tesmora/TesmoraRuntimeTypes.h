// The physics layer's collision classes in the run-time type registry: the polygon and convex-hull
// resources (6, 2), shapes (41, 57) and primitives (50, 58).
#pragma once

namespace lip
{
class LipObjectFactory;
}

namespace Tesmora
{
// In the order 6, 2, 41, 57, 50, 58; registering again replaces the creators with themselves. The
// framework's start-up and reset call it right after Tesmora::Init.
void RegisterRuntimeTypes(lip::LipObjectFactory& factory);
}  // namespace Tesmora
