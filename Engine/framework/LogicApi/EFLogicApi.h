// The logic API's tables: filled and registered by name once, when the game-logic manager is built.
#pragma once

void Init_cons();
void Stop_cons();
void Destroy_cons();
