/*
 * Walks the chunks of a RIFF file by seeking to headers and reading them. getRiffChunk sets the
 * outermost cursor, then nextChunk and getChunk move the parent's pos across its children.
 * nextChunk seeks before it reads, so a caller may move the file between two calls.
 */
#include "plugin/RiffFile.h"

#include "core/file/File.h"
#include "core/log/Exception.h"

#include <algorithm>

namespace Media {

RiffFile::RiffFile(System::File& file) : file_(file), fileSize_(file.size()) {}

bool RiffFile::getRiffChunk(uint32_t formType, RiffChunk& out) {
    uint32_t header[3] = {};
    file_.seek(0);
    file_.readBlock(header, 8);
    if (header[0] != riffCode("RIFF"))
        throw System::Exception::fromMessage("Media::RiffFile::getRiffChunk", "invalid RIFF file.");
    file_.readBlock(&header[2], 4);
    if (header[2] != formType)
        return false;
    // The stored size counts the four bytes of the form type just read: a stored 36 leaves 32
    // bytes of children from offset 12.
    const uint64_t size = header[1] >= 4 ? header[1] - 4 : 0;
    out.start = out.pos = 12;
    out.size = std::min(size, fileSize_ > 12 ? fileSize_ - 12 : 0);
    return true;
}

bool RiffFile::nextChunk(uint32_t& id, RiffChunk& out, RiffChunk& parent) {
    const uint64_t limit = std::min(parent.end(), fileSize_);
    if (parent.pos < parent.start || parent.pos >= limit || limit - parent.pos < 8) {
        parent.pos = parent.end();
        return false;
    }
    uint32_t header[2];
    file_.seek(parent.pos);
    file_.readBlock(header, sizeof(header));
    id = header[0];
    out.start = out.pos = parent.pos + 8;
    out.size = header[1];
    if (out.size > limit - out.start) {
        // Cut to what the parent and the file hold; nothing after it can be trusted.
        out.size = limit - out.start;
        parent.pos = parent.end();
    } else {
        // An odd chunk is followed by one pad byte its size leaves out: data at 20 of size 5 puts
        // the next header at 26.
        parent.pos = out.start + out.size + (out.size & 1);
    }
    return true;
}

bool RiffFile::getChunk(uint32_t id, RiffChunk& out, RiffChunk& parent) {
    uint32_t found = 0;
    RiffChunk chunk;
    while (nextChunk(found, chunk, parent)) {
        if (found == id) {
            out = chunk;
            return true;
        }
        if (found == riffCode("LIST") && chunk.size >= 4) {
            uint32_t listType = 0;
            // nextChunk leaves the file at the chunk's data, so the list type is read without a
            // seek.
            file_.readBlock(&listType, 4);
            if (listType == id) {
                out.start = out.pos = chunk.start + 4;
                out.size = chunk.size - 4;
                return true;
            }
        }
    }
    return false;
}

} // namespace Media
