#pragma once

// The memory of undo records. An edit that knows it will add many records opens a batch: they are laid
// out one after another in a single allocation instead of one allocation each, and a long step is
// committed walking memory in order. The batch goes when its last record goes; records made without
// an open batch, or past its room, take memory of their own.
//
// Threads: records are made on the main thread (batches open and close there too); a record may go on
// any thread, with the scene that holds it.

#include <cstddef>

namespace Undo {

class RecordBatch {
public:
    // Room for `count` records of `size` bytes; closes the batch open before.
    static void open(std::size_t size, std::size_t count);
    // New records take memory of their own again; the batch lives on while its records do.
    static void close();

    static void* allocate(std::size_t size);
    static void release(void* memory) noexcept;
};

} // namespace Undo
