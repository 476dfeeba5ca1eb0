#pragma once

#include <unistd.h>

// Owns a POSIX file descriptor and closes it when it goes (a negative one,
// from a failed open, is left alone).
class ScopedFileDescriptor
{
public:
    explicit ScopedFileDescriptor (int descriptorToOwn) noexcept : fd (descriptorToOwn) {}
    ~ScopedFileDescriptor() { if (fd >= 0) ::close (fd); }

    ScopedFileDescriptor (const ScopedFileDescriptor&) = delete;
    ScopedFileDescriptor& operator= (const ScopedFileDescriptor&) = delete;

    const int fd;
};
