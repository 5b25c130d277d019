// Memory held back from the start, so that running out of it is always
// reported.
#pragma once

namespace tallex {

/// Holds some memory back and has every failed allocation give it up
/// first, so that the failure can still be thrown, caught and told. False
/// when even that memory is not there.
bool keep_memory_in_reserve();

/// Gives the reserve up and throws std::bad_alloc: for a system call that
/// ran out of memory.
[[noreturn]] void throw_no_memory();

/// Writes "Out of memory !!" on standard error, allocating nothing.
void write_out_of_memory();

/// Fits the memory the C library sets aside for `threads` threads to a
/// limit on the address space: each heap of its own that a thread gets
/// takes 64 MiB of it, so under a limit fewer heaps are shared, and a run
/// that passes under a limit passes under any higher one.
void fit_heaps_to_address_limit(unsigned threads);

/// Has blocks of up to 32 MiB (a wide directory's listing and lists) come
/// from the heaps, rather than from mappings of their own, whose every
/// page faults in afresh and is given back when the block is freed; and
/// keeps up to 64 MiB freed at the top of a heap for what comes next.
void reuse_freed_blocks();

}  // namespace tallex
