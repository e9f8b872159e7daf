// How the process's heap gives memory back. glibc keeps the free top of each thread's arena and, once a
// large block has been freed, raises the size below which it pools blocks, up to 32 MB; after a burst of
// large messages an idle process would keep hundreds of MB that nothing uses.
#pragma once

namespace kirova::base {

// Blocks of 1 MiB and more are mapped on their own and go back when freed, and an arena's free top
// past 1 MiB is returned. Called once, first thing in main.
void give_back_freed_memory();

}  // namespace kirova::base
