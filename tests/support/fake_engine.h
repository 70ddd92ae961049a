#pragma once
// A recording stand-in for the burn engine, linked in place of sweat_house: it defines
// make_it_sweat and stop_sweating, starts nothing, and answers what the test sets.
#include <cstdint>
#include <vector>

namespace fake_engine {

// Forgets every recorded call and answers true again.
void reset();
// What make_it_sweat gives from now on.
void set_answer(bool started);
// The counts that make_it_sweat was given, in order (calls on the main thread only).
std::vector<int32_t> start_requests();
// How many times stop_sweating ran, on any thread.
int stop_count();
// Called at every engine call, on the calling thread, with "make_it_sweat" or
// "stop_sweating"; null for none.
void set_observer(void (*observer)(const char *call));

}  // namespace fake_engine
