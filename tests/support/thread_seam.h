#pragma once
// A link seam (-Wl,--wrap=pthread_create) that makes thread creation fail on request.

namespace thread_seam {

// The next `count` thread creations fail with EAGAIN.
void fail_next_creations(int count);

}  // namespace thread_seam
