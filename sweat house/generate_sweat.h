#pragma once
// The burn engine's two entry points. Both are called on the main thread only.
#include <cstdint>

// Clears the stop flag and starts `thread_count` detached burn workers. True when every
// one of them started (and when the count is zero or less, which starts nothing); false
// when a thread could not be started, after stopping the workers this call made.
bool make_it_sweat(int32_t thread_count);

// Raises the stop flag and forgets the recorded workers; returns without waiting. Every
// worker ends by itself at its next flag test, within one pass.
void stop_sweating();
