#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <unistd.h>

// Stand-ins for the system's write(), for AtomicFileWriter::ScopedWriteFunction.
namespace InjectedWrites
{
    inline size_t roomOnDisk = 0;
    inline size_t bytesOnDisk = 0;

    // The next writes go to a disk with that many bytes left.
    inline void leaveRoomFor (size_t bytes)
    {
        roomOnDisk = bytes;
        bytesOnDisk = 0;
    }

    // As on a full disk: write() takes what fits, then says there is no space.
    inline ssize_t toAlmostFullDisk (int fd, const void* data, size_t n)
    {
        if (bytesOnDisk >= roomOnDisk)
        {
            errno = ENOSPC;
            return -1;
        }
        const auto taken = ::write (fd, data, std::min (n, roomOnDisk - bytesOnDisk));
        bytesOnDisk += static_cast<size_t> (std::max<ssize_t> (taken, 0));
        return taken;
    }
}
