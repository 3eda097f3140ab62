/*
 * Opens files for reading only when the opened descriptor turns out to be a regular file, and
 * answers questions about files through stat calls. file_open_regular opens without blocking,
 * checks the type with fstat on that same descriptor, clears the non-blocking flag and only then
 * wraps the descriptor in a stdio stream. Each failure closes the descriptor and returns null.
 * file_identity records device, inode, size and modification time of an open stream, so a later
 * call with file_identity_equal can tell whether the same unchanged file is being read.
 */
#include "platform/file/file_open.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* file_open_regular(const char* path)
{
    if (!path)
        return nullptr;
    // Non-blocking so that opening a pipe with no writer returns at once
    // instead of waiting; regular files ignore the flag, which is dropped
    // again before any read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat info;
    // From here on no stream owns fd yet, so every failure path closes it before returning null.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    // If the flag cannot be cleared, the file is refused as if it could not be opened.
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    // Once fdopen succeeds, the stream owns fd and fclose closes it; on failure fd is still this
    // function's to close.
    FILE* stream = fdopen(fd, "rb");
    if (!stream)
        close(fd);
    return stream;
}

int file_identity(FILE* stream, FileIdentity* identity)
{
    struct stat info;
    if (!stream || fstat(fileno(stream), &info) != 0)
        return 0;
    identity->device = (uint64_t)info.st_dev;
    identity->inode = (uint64_t)info.st_ino;
    identity->size = (int64_t)info.st_size;
    identity->modifiedSeconds = (int64_t)info.st_mtim.tv_sec;
    identity->modifiedNanoseconds = (int64_t)info.st_mtim.tv_nsec;
    return 1;
}

int file_identity_equal(const FileIdentity* a, const FileIdentity* b)
{
    // All five fields must match, and both time parts are compared, so a rewrite within the same
    // second is still noticed.
    return a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->modifiedSeconds == b->modifiedSeconds && a->modifiedNanoseconds == b->modifiedNanoseconds;
}

int file_is_directory(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int file_is_regular(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

int file_executable_directory(char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return 0;
    ssize_t length = readlink("/proc/self/exe", out, capacity);
    // readlink writes no terminator, and a result that fills capacity may be cut short, so length
    // equal to capacity is refused: with capacity 16, a 16-byte path fails.
    if (length <= 0 || (size_t)length >= capacity)
        return 0;
    out[length] = '\0';
    // Example: /usr/bin/demo becomes /usr/bin, while /demo has its slash at out[0], so the
    // terminator goes after it and "/" remains.
    char* slash = strrchr(out, '/');
    if (!slash)
        return 0;
    // The root directory keeps its one "/".
    slash[slash == out ? 1 : 0] = '\0';
    return 1;
}
