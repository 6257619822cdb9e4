#pragma once

#include <cstddef>
#include <vector>

namespace tavrimd {

// The M routines and the call-in table, built into the executable so that a
// database folder can be prepared without anything installed next to it.
struct EmbeddedFile
{
    const char *name;
    const char *content;
    std::size_t size;
};

const std::vector<EmbeddedFile> &embeddedFiles();

} // namespace tavrimd
