#pragma once
// Serves the calling (UI) thread's waiting window messages and events except
// keyboard and mouse input, which stays queued for later; returns when none
// is left. Used where an object is about to be freed and messages naming it
// may still wait.
void PumpNonInputMessages();
