#pragma once
// Memory set aside at the start of a run, so that a run whose memory has run
// out can still end through its failure path: the message, the closing
// prompt, the deletion of the unfinished output.

// Sets the reserve aside, once, before the run allocates anything; false when
// there is not even that much memory.
bool set_aside_memory_reserve();

// Gives the reserve back to the allocator, for the failure path to use; once
// given back, it stays given back.
void release_memory_reserve();
