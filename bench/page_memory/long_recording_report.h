#pragma once
// The long recordings side by side: the program's pages and their floor
// (bare pages fed the same events the same way), on the realtime and on the
// batch road, each in a process of its own (`self --long ...`) started
// together, their lines echoed as they come and a table at the end.

namespace vornask {

// Runs `recordings` recordings of `minutes` each in every run; 0 when every
// run finished, 1 otherwise.
int compare_long_recordings(const char* self, int minutes, int recordings);

}  // namespace vornask
