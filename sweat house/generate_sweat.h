#pragma once
// The burn engine's two entry points. Both are called on the main thread only.
#include <cstdint>

// Clears the stop flag, then starts `thread_count` detached burn workers and records them
// behind the workers of earlier starts. True when every one of them started, and when the
// count is zero or less, which starts nothing. False when the thread list cannot grow to
// take the new workers (then none is started) or when a thread could not be started; in
// both cases it stops the whole run before it returns, as stop_sweating does: every worker,
// the earlier starts' too, ends at its next flag test, and the list is emptied.
bool make_it_sweat(int32_t thread_count);

// Raises the stop flag and forgets the recorded workers; returns without waiting. Every
// worker ends by itself at its next flag test, within one pass.
void stop_sweating();
