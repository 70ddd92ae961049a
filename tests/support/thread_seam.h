#pragma once
// A link seam (-Wl,--wrap=pthread_create) that makes thread creation fail on request.

namespace thread_seam {

// The next `count` thread creations fail with EAGAIN.
void fail_next_creations(int count);

// The creation that follows the next `successes` ones fails with EAGAIN; a negative
// count takes back a failure still to come.
void fail_creation_after(int successes);

}  // namespace thread_seam
