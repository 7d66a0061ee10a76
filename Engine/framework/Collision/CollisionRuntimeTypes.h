// Registration of the collision records' classes with the object factory, by run-time type id.
#pragma once

namespace database
{
// Shapes 37-40, the static container 43, the plain primitives 44-47 and the object-collision kinds 49, 51
// and 52. Registering again replaces the creators with themselves.
void RegisterCollisionRuntimeTypes();
}  // namespace database
