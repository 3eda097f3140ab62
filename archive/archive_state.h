// The archive reader's working state, shared by the structure reader, the
// decompressor and the packed-data reader. Internal to archive/.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct ArchiveMainHeader {
    uint16_t headerCrc;
    uint8_t blockType;
    uint16_t flags;
    uint16_t headerSize;
    uint16_t reservedWord;
    uint32_t reservedLong;
};

struct ArchiveFileHeader {
    uint16_t headerCrc;
    uint8_t blockType;
    uint16_t flags;
    uint16_t headerSize;
    uint32_t packedSize;
    uint32_t unpackedSize;
    uint8_t hostSystem;
    uint32_t dataCrc;
    uint32_t fileTime;
    uint8_t unpackVersion;
    uint8_t method;
    uint16_t nameLength;
    uint32_t attributes;
};

struct ArchiveState {
    FILE* archiveFile;
    char archivePath[256];
    char memberName[260];
    char password[255];
    ArchiveMainHeader mainHeader;
    ArchiveFileHeader fileHeader;
    uint8_t blockType;
    char fileName[260];
    int64_t blockStart;
    int64_t nextBlockStart;
    int64_t fileSize; // of the open archive
    bool found;
    uint8_t* output;
    uint32_t outputCount;
    uint8_t* window;
    // Bytes from the window's start that may be non-zero: a reset clears
    // only those, so a small member does not touch every page of it.
    uint32_t windowDirty;
    uint32_t encryptionVersion;
    uint32_t packedLeft;
    // Signed and wide: starts at unpackedSize read as a signed 32-bit value
    // and may go below -1 by up to one match.
    int64_t unpackedLeft;
};

extern ArchiveState archiveState;

// The only way member data is read; decrypts in place when decryption is on.
// Decryption works on whole 16-byte blocks, so destination must have room up
// to count rounded up to a multiple of 16.
uint32_t archive_read_packed(uint8_t* destination, uint32_t count);
