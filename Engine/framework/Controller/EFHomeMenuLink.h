// Gives the HOME-button menu the engine's sound and video (off: the menu runs without them).
#pragma once

void LinkHomeMenuToEngine(bool on);
