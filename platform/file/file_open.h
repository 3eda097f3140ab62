// Opening data files for reading without ever blocking on what is not a file.
//
//   FILE* f = file_open_regular("data.dat");
//   if (!f) return 0;          // missing, unreadable, or not a regular file
//   ... fread ...
//   fclose(f);
//
// A plain fopen of a named pipe waits for a writer, and one of a device or a
// directory "succeeds" with bytes that are no data. Every file the show or a
// tool reads goes through here, so all of them are ordinary "not found".
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// A stdio stream for reading in binary, or null when path cannot be opened or
// names anything but a regular file (pipe, socket, device, directory). The
// type is checked on the opened descriptor, so nothing can be swapped in
// between the check and the read. Caller closes with fclose.
FILE* file_open_regular(const char* path);

// What tells one file apart from another, and from itself once rewritten:
// equal records mean the same file with the same size and modification time.
struct FileIdentity {
    uint64_t device;
    uint64_t inode;
    int64_t size;
    int64_t modifiedSeconds;
    int64_t modifiedNanoseconds;
};

// Fills identity for an open stream; 0 when the system cannot tell.
int file_identity(FILE* stream, FileIdentity* identity);

int file_identity_equal(const FileIdentity* a, const FileIdentity* b);

// 1 when path names a directory (symbolic links followed), else 0.
int file_is_directory(const char* path);

// 1 when path names a regular file (symbolic links followed), else 0.
int file_is_regular(const char* path);

// The folder of the running program's own executable, without a trailing
// "/", into out; 0 when the system cannot tell or it does not fit capacity.
int file_executable_directory(char* out, size_t capacity);
