// Block walk, member lookup and the failure cases, on hand-made archives of
// stored members.
#include <gtest/gtest.h>

#include "tests/archive/rar_builder.h"

// A 12-byte payload shared by most tests. TruncationAnywhereFailsCleanly depends on that length to
// find where the first member ends.
static const Bytes hello = text_bytes("hello, heart");

TEST(ArchiveStructure, BothMarkersAreAcceptedAndAnythingElseIsRefused)
{
    // Forms 0 and 1 write the two markers put_marker can produce, and both must extract. Form 2
    // writes a different seven-byte signature, which must be refused before any member is looked
    // at.
    for (int form = 0; form < 3; form++) {
        Bytes b;
        if (form < 2)
            put_marker(b, form == 0);
        else
            b.insert(b.end(), {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01});
        put_main(b);
        put_member(b, stored("a.txt", hello));
        Extracted e = extract(b, "a.txt");
        EXPECT_EQ(e.result, form < 2 ? 1 : 0) << form;
        if (form < 2) {
            EXPECT_EQ(e.data, hello);
        }
    }
}

TEST(ArchiveStructure, NameCompareNormalisesSeparatorsAndAsciiCaseOnly)
{
    // The expected values show a three-way compare returning -1, 0 or 1. '/', '\\' and '_' are
    // equal, ASCII letters fold to upper case, bytes 0x80 and above compare exactly and unsigned,
    // and a proper prefix sorts first.
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"heartcube/heartcube.zqs", "heartcube/heartcube.zqs", 0},
        {"heartcube/heartcube.zqs", "heartcube\\heartcube.zqs", 0},
        {"heartcube/heartcube.zqs", "HeartCube\\HEARTCUBE.ZQS", 0},
        {"heartcube/heartcube.zqs", "heartcube_heartcube.zqs", 0},
        {"a_b", "A/B", 0},
        {"\xe9t\xe9", "\xe9T\xe9", 0},
        {"\xe9", "\xc9", 1},  // bytes 0x80 and up match exactly
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"a\x80", "a\x7f", 1}, // compared unsigned
        {"[", "a", 1},         // 'a' compares as 'A' (0x41) below '[' (0x5B)
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive_name_compare(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(ArchiveStructure, LookupFindsTheFirstNormalisedMatch)
{
    // The second and third members both normalise to the wanted name, and the first of them
    // ("first") must be returned. The member holding byte 0xE9 matches only that exact byte, never
    // 0xC9, and a bare prefix such as "heartcube" matches nothing.
    Bytes b = archive_of({stored("other.bin", text_bytes("zz")),
                          stored("HeartCube\\HeartCube.ZQS", text_bytes("first")),
                          stored("heartcube_heartcube.zqs", text_bytes("second")),
                          stored("caf\xe9.txt", text_bytes("cafe"))});
    Extracted e = extract(b, "heartcube/heartcube.zqs");
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.data, text_bytes("first"));
    EXPECT_EQ(extract(b, "CAF\xe9.TXT").result, 1);
    EXPECT_EQ(extract(b, "caf\xc9.txt").result, 0);
    EXPECT_EQ(extract(b, "heartcube").result, 0);
}

TEST(ArchiveStructure, EmptyMemberIsAValidBlockWhenItsCrcIsZero)
{
    // An empty member succeeds with a non-null buffer of size 0. Success is told apart from
    // failure by nullData, not by size.
    Extracted e = extract(archive_of({stored("empty", Bytes())}), "empty");
    EXPECT_EQ(e.result, 1);
    EXPECT_FALSE(e.nullData);
    EXPECT_EQ(e.size, 0u);

    Member wrong = stored("empty", Bytes());
    // The CRC of no bytes is 0, so claiming 1 makes the empty member fail, and the output is null.
    wrong.dataCrc = 1;
    e = extract(archive_of({wrong}), "empty");
    EXPECT_EQ(e.result, 0);
    EXPECT_TRUE(e.nullData);
    EXPECT_EQ(e.size, 0u);
}

TEST(ArchiveStructure, OrdinaryArchiveNeverReadsMembersBeforeTheWantedOne)
{
    // Garbage data, an unknown method and an unsupported version: never looked at.
    Member junk = stored("junk", Bytes(300, 0x5A));
    // A version, method and size the reader would refuse. A non-solid walk passes this member by
    // its packed size without checking any of them.
    junk.unpackVersion = 99;
    junk.method = 0x99;
    junk.unpackedSize = 0x7FFFFFFF;
    Bytes b = archive_of({junk, stored("wanted", hello)});
    Extracted e = extract(b, "wanted");
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.data, hello);

    // In a solid archive every member before the wanted one is read.
    junk.method = ARCHIVE_METHOD_STORED;
    junk.unpackedSize = 300;
    // Even with a stored method and a matching size, version 99 is still out of range. The solid
    // walk must read this member and therefore fails.
    EXPECT_EQ(extract(archive_of({junk, stored("wanted", hello)}, ARCHIVE_SOLID), "wanted").result, 0);
    // Once the version is in range, the solid walk reads the junk member through and reaches
    // "wanted".
    junk.unpackVersion = 20;
    EXPECT_EQ(extract(archive_of({junk, stored("wanted", hello)}, ARCHIVE_SOLID), "wanted").result, 1);
}

TEST(ArchiveStructure, UnpackVersionMustLieFrom13To20)
{
    struct {
        uint8_t version;
        int expected;
    } cases[] = {{0, 0}, {12, 0}, {13, 1}, {15, 1}, {20, 1}, {21, 0}, {29, 0}};
    for (auto c : cases) {
        Member m = stored("m", hello);
        m.unpackVersion = c.version;
        EXPECT_EQ(extract(archive_of({m}), "m").result, c.expected) << (int)c.version;
        // In a solid archive the version of a member before the wanted one counts too.
        EXPECT_EQ(extract(archive_of({m, stored("n", hello)}, ARCHIVE_SOLID), "n").result, c.expected)
            << (int)c.version;
    }
}

TEST(ArchiveStructure, OtherBlocksAreSkippedButASubBlockBeforeTheMemberFails)
{
    Bytes b;
    put_marker(b);
    put_main(b, 0, 21); // a main header widened by a comment
    // The 0x75 and 0x7A blocks before "a" are skipped. The 0x77 block, which the listing test
    // below reports as ARCHIVE_BLOCK_SUB, stops the walk, so "b" and any name after it are never
    // reached.
    put_block(b, 0x75, 40);
    put_block(b, 0x7A);
    put_member(b, stored("a", hello));
    put_block(b, 0x77, 8);
    put_member(b, stored("b", hello));
    EXPECT_EQ(extract(b, "a").result, 1);
    EXPECT_EQ(extract(b, "b").result, 0);
    EXPECT_EQ(extract(b, "missing").result, 0);
}

TEST(ArchiveStructure, HeaderCrcsAreNotChecked)
{
    Member m = stored("m", hello);
    // A made-up header CRC makes no difference to extraction.
    m.headerCrc = 0xBEEF;
    Extracted e = extract(archive_of({m}), "m");
    EXPECT_EQ(e.result, 1);
    EXPECT_EQ(e.data, hello);
}

TEST(ArchiveStructure, DataCrcMismatchFails)
{
    Member m = stored("m", hello);
    // Flipping a single bit of the data CRC is enough to fail the member and null the output.
    m.dataCrc ^= 0x00010000;
    Extracted e = extract(archive_of({m}), "m");
    EXPECT_EQ(e.result, 0);
    EXPECT_TRUE(e.nullData);
}

TEST(ArchiveStructure, MalformedBlockHeadersEndTheWalk)
{
    // The raw block written here is CRC 0, type 0x7A, flags 0, then headerSize. Each size tried is
    // below the 7 bytes those fields alone take, so the walk ends before the valid member behind
    // it.
    for (uint16_t headerSize : {0, 1, 6}) {
        Bytes b;
        put_marker(b);
        put_main(b);
        put16(b, 0);
        b.push_back(0x7A);
        put16(b, 0);
        put16(b, headerSize);
        put_member(b, stored("m", hello));
        EXPECT_EQ(extract(b, "m").result, 0) << headerSize;
    }
    // A data size that points far past the end: no member there.
    Bytes b;
    put_marker(b);
    put_main(b);
    put_block(b, 0x7A);
    // b.size()-3 is offset 4 of the 7-byte block just written, the high byte of its flags field.
    b[b.size() - 3] = 0x80; // flag 0x8000 in a 7-byte header: the size comes from the next block
    put_member(b, stored("m", hello));
    EXPECT_EQ(extract(b, "m").result, 0);
}

TEST(ArchiveStructure, TruncationAnywhereFailsCleanly)
{
    Bytes full = archive_of({stored("first", hello), stored("second", text_bytes("tail bytes"))});
    // 7 marker bytes + 13 main header + 32 fixed member header + 5 name bytes ("first") + 12 data
    // bytes = 69. From a cut of 69 onward the first member is whole and extracts.
    size_t firstEnd = 7 + 13 + 32 + 5 + hello.size();
    // The cut stops one byte short of the full archive, so "second" fails at every length.
    for (size_t cut = 0; cut < full.size(); cut++) {
        Bytes b(full.begin(), full.begin() + cut);
        EXPECT_EQ(extract(b, "second").result, 0) << cut;
        Extracted e = extract(b, "first");
        EXPECT_EQ(e.result, cut >= firstEnd ? 1 : 0) << cut;
        if (e.result == 0) {
            EXPECT_TRUE(e.nullData);
            EXPECT_EQ(e.size, 0u);
        }
    }
}

TEST(ArchiveStructure, LongStoredNamesCompareByTheirFirst259Bytes)
{
    // Only the first 259 bytes count. A 259-byte prefix (which includes the 'X') and the full
    // 300-byte name both match, while the 258-byte prefix lacks the 'X' and fails; the 'Y' at 280
    // never matters.
    std::string name(300, 'n');
    name[258] = 'X';
    name[280] = 'Y';
    Bytes b = archive_of({stored(name, hello)});
    EXPECT_EQ(extract(b, name.substr(0, 259).c_str()).result, 1);
    EXPECT_EQ(extract(b, name.c_str()).result, 1);
    EXPECT_EQ(extract(b, name.substr(0, 258).c_str()).result, 0);
    // A name of exactly 259 bytes still matches itself.
    std::string exact(259, 'e');
    EXPECT_EQ(extract(archive_of({stored(exact, hello)}), exact.c_str()).result, 1);
}

TEST(ArchiveStructure, MissingOrUnreadableArchiveGivesNothing)
{
    // Outputs are preset to garbage again. A missing file, a directory and a 300-byte path must
    // each return 0 with null data.
    uint8_t* data = (uint8_t*)&data;
    uint32_t size = 7;
    EXPECT_EQ(archive_extract(&data, &size, "a", "/nonexistent/data.dat", ""), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    data = (uint8_t*)&data;
    EXPECT_EQ(archive_extract(&data, &size, "a", "/tmp", ""), 0);
    EXPECT_EQ(data, nullptr);
    std::string longPath(300, 'p');
    EXPECT_EQ(archive_extract(&data, &size, "a", longPath.c_str(), ""), 0);
    EXPECT_EQ(data, nullptr);
}

TEST(ArchiveStructure, EmptyOrMissingPasswordNeverDecrypts)
{
    // Flagged encrypted but holding plain bytes: read as they are.
    Member plain = stored("m", hello);
    // The member is flagged encrypted but holds plain bytes. An empty or null password means no
    // decryption, so the bytes come back as they are, while a real password transforms them and
    // the call fails.
    plain.flags |= ARCHIVE_FILE_ENCRYPTED;
    EXPECT_EQ(extract(archive_of({plain}), "m", "").data, hello);
    EXPECT_EQ(extract(archive_of({plain}), "m", nullptr).data, hello);
    EXPECT_EQ(extract(archive_of({plain}), "m", "secret").result, 0);
    // Below version 20 the key is set up but nothing is decrypted.
    plain.unpackVersion = 19;
    EXPECT_EQ(extract(archive_of({plain}), "m", "secret").data, hello);
}

TEST(ArchiveStructure, EncryptedStoredMemberDecryptsItsLastPartialBlock)
{
    // The sizes sit around the 16-byte block boundary, plus 87. Looking up the member in upper
    // case behind another member checks case folding, and a password differing only in case must
    // fail.
    for (size_t size : {1, 15, 16, 17, 87}) {
        Bytes contents(size);
        for (size_t i = 0; i < size; i++)
            contents[i] = (uint8_t)(i * 13 + 1);
        Member m = stored("secret.txt", contents);
        encrypt(m, "password");
        Extracted e = extract(archive_of({stored("before", hello), m}), "SECRET.TXT", "password");
        EXPECT_EQ(e.result, 1) << size;
        EXPECT_EQ(e.data, contents) << size;
        EXPECT_EQ(extract(archive_of({m}), "secret.txt", "Password").result, 0) << size;
    }
}

TEST(ArchiveStructure, StateIsClearedBetweenCalls)
{
    // A failing call (password given, refused archive) leaves nothing behind
    // that changes the next call.
    Member plain = stored("m", hello);
    plain.flags |= ARCHIVE_FILE_ENCRYPTED;
    Bytes good = archive_of({plain});
    Bytes notAnArchive = text_bytes("just some text, no marker");
    // The calls alternate password and no password, including a failure on a non-archive. The
    // plain read succeeding after each failure shows no key or error carries over.
    EXPECT_EQ(extract(notAnArchive, "m", "secret").result, 0);
    EXPECT_EQ(extract(good, "m", nullptr).data, hello);
    EXPECT_EQ(extract(good, "m", "secret").result, 0);
    EXPECT_EQ(extract(good, "m", nullptr).data, hello);
}

TEST(ArchiveStructure, ListReportsEveryBlockInOrder)
{
    Bytes b;
    put_marker(b, false);
    put_main(b, ARCHIVE_SOLID);
    put_member(b, stored("dir\\one.txt", hello));
    put_block(b, 0x77, 5);
    put_member(b, stored("two", text_bytes("2")));
    TempFile file(b);
    std::vector<ArchiveEntry> entries;
    ArchiveInfo info;
    // Returns the number of blocks after the main header (here member, sub-block, member: 3) and
    // passes each one to the callback. The lambda copies each entry into the vector given as the
    // user pointer.
    int n = archive_list(
        file.c_str(), &info,
        [](const ArchiveEntry* e, void* user) { ((std::vector<ArchiveEntry>*)user)->push_back(*e); },
        &entries);
    ASSERT_EQ(n, 3);
    ASSERT_EQ(entries.size(), 3u);
    // The listing reports 0 for the marker form written by put_marker(b, false).
    EXPECT_EQ(info.rarMarker, 0);
    EXPECT_EQ(info.mainFlags, ARCHIVE_SOLID);
    EXPECT_STREQ(entries[0].name, "dir\\one.txt");
    EXPECT_EQ(entries[0].unpackedSize, hello.size());
    EXPECT_EQ(entries[0].dataCrc, crc_of(hello));
    EXPECT_EQ(entries[0].method, ARCHIVE_METHOD_STORED);
    EXPECT_EQ(entries[1].blockType, ARCHIVE_BLOCK_SUB);
    EXPECT_EQ(entries[1].packedSize, 5u);
    EXPECT_STREQ(entries[2].name, "two");

    Bytes bad = b;
    // Offset 7 + 13 + 5 is the low byte of the first member's headerSize. A value of 3 is below
    // the 7-byte minimum, which gives -1, whereas an unopenable file or a non-archive gives -2.
    bad[7 + 13 + 5] = 3; // the first member's headerSize
    TempFile broken(bad);
    EXPECT_EQ(archive_list(broken.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(archive_list("/nonexistent", nullptr, nullptr, nullptr), -2);
    TempFile text(text_bytes("Rar!\x1a\x07 but not quite"));
    EXPECT_EQ(archive_list(text.c_str(), nullptr, nullptr, nullptr), -2);
}

// Where and how a listing walk ends, for tools that must tell a whole
// archive from a damaged one; header CRCs are reported, never enforced.
TEST(ArchiveStructure, ListTellsWholeTrailingCutShortAndDamagedApart)
{
    Bytes good;
    put_marker(good);
    put_main(good);
    put_member(good, stored("one", hello));
    // This offset is where the walk stops in every cut-short and bad-header case below.
    size_t second = good.size();
    put_member(good, stored("two.txt", text_bytes("22")));
    const int64_t size = (int64_t)good.size();

    // A 7-byte end block counts as a block. In afterEnd the extra header behind it makes 3 blocks,
    // with the listing ending as trailing at size + 7.
    Bytes endBlock = good;
    put_block(endBlock, 0x7B);
    Bytes afterEnd = endBlock;
    put_block(afterEnd, ARCHIVE_BLOCK_FILE); // a block-like header after the end block
    Bytes shortMain;
    put_marker(shortMain);
    put_main(shortMain);
    // 12 is one below the 13 fixed bytes of the main header, so the walk fails at offset 7, right
    // after the marker.
    shortMain[7 + 5] = 12; // main headerSize below its 13 fixed bytes

    // Any cut or bad header gives -1 blocks. endOffset is the start of the block where the walk
    // stopped, or the end of the last good block.
    struct Case {
        const char* what;
        Bytes bytes;
        int blocks;
        ArchiveListEnd end;
        int64_t endOffset;
    } cases[] = {
        {"whole", good, 2, ARCHIVE_LIST_WHOLE, size},
        {"zero padding after the last block", good, 2, ARCHIVE_LIST_TRAILING, size},
        {"text after the last block", good, 2, ARCHIVE_LIST_TRAILING, size},
        {"two stray bytes", good, 2, ARCHIVE_LIST_TRAILING, size},
        {"bytes after an end-of-archive block", afterEnd, 3, ARCHIVE_LIST_TRAILING, size + 7},
        {"cut in the last member's data", Bytes(good.begin(), good.end() - 1), -1, ARCHIVE_LIST_CUT_SHORT,
         (int64_t)second},
        {"cut in the last member's name", Bytes(good.begin(), good.begin() + second + 34), -1,
         ARCHIVE_LIST_CUT_SHORT, (int64_t)second},
        {"cut in the last member's fixed fields", Bytes(good.begin(), good.begin() + second + 10), -1,
         ARCHIVE_LIST_CUT_SHORT, (int64_t)second},
        {"header smaller than its fixed fields and name", good, -1, ARCHIVE_LIST_BAD_HEADER, (int64_t)second},
        {"header size below 7", good, -1, ARCHIVE_LIST_BAD_HEADER, (int64_t)second},
        {"main header below its fixed fields", shortMain, -1, ARCHIVE_LIST_BAD_HEADER, 7},
    };
    // Cases 1 to 3 get their tails appended here after initialisation, so these indexes must stay
    // in step with the order of the array.
    cases[1].bytes.insert(cases[1].bytes.end(), 16, 0);
    Bytes text = text_bytes("signed by nobody");
    cases[2].bytes.insert(cases[2].bytes.end(), text.begin(), text.end());
    cases[3].bytes.insert(cases[3].bytes.end(), {0x74, 0x74});
    // Offset second + 5 is the low byte of that member's headerSize. 38 is one short of 32 fixed
    // bytes plus the 7-byte name.
    cases[8].bytes[second + 5] = 32 + 6; // the name "two.txt" needs 7 bytes
    // A headerSize of 6 is below the 7-byte block header, which makes a bad header rather than a
    // cut-short one.
    cases[9].bytes[second + 5] = 6;
    cases[9].bytes[second + 6] = 0;
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        ArchiveInfo info;
        EXPECT_EQ(archive_list(file.c_str(), &info, nullptr, nullptr), c.blocks) << c.what;
        EXPECT_EQ(info.end, c.end) << c.what;
        EXPECT_EQ(info.endOffset, c.endOffset) << c.what;
        EXPECT_EQ(info.fileSize, (int64_t)c.bytes.size()) << c.what;
    }
}

TEST(ArchiveStructure, ListChecksHeaderCrcsOverTheFixedFieldsOrTheWholeHeader)
{
    // The builder writes made-up CRCs; patch in real ones where asked.
    auto crc16 = [](const Bytes& b, size_t from, size_t to) {
        crc32_init();
        return (uint16_t)~crc32_update(0xFFFFFFFFu, b.data() + from, (uint32_t)(to - from));
    };
    Bytes b;
    put_marker(b);
    put_main(b, 0, 4); // a 4-byte comment area widens the main header
    size_t first = b.size();
    put_member(b, stored("first.txt", hello));
    size_t second = b.size();
    put_member(b, stored("second.txt", hello));
    size_t third = b.size();
    put_block(b, 0x7A, 3);

    // Starts after the CRC field at offsets 7 and 8 and stops at the 13 fixed bytes, leaving out
    // the 4-byte comment area. A matching CRC shows the main header is checked over its fixed
    // fields only.
    uint16_t mainCrc = crc16(b, 9, 7 + 13); // the fixed fields only
    b[7] = (uint8_t)mainCrc;
    b[8] = (uint8_t)(mainCrc >> 8);
    // Covers the 32 fixed bytes plus the 9-byte name "first.txt", the whole member header except
    // its own CRC field.
    uint16_t fileCrc = crc16(b, first + 2, first + 32 + 9);
    b[first] = (uint8_t)fileCrc;
    b[first + 1] = (uint8_t)(fileCrc >> 8);
    // the second member keeps its wrong CRC
    uint16_t blockCrc = crc16(b, third + 2, third + 11);
    b[third] = (uint8_t)blockCrc;
    b[third + 1] = (uint8_t)(blockCrc >> 8);

    TempFile file(b);
    std::vector<ArchiveEntry> entries;
    ArchiveInfo info;
    ASSERT_EQ(archive_list(
                  file.c_str(), &info,
                  [](const ArchiveEntry* e, void* user) { ((std::vector<ArchiveEntry>*)user)->push_back(*e); },
                  &entries),
              3);
    EXPECT_TRUE(info.mainHeaderCrcMatches);
    EXPECT_TRUE(entries[0].headerCrcMatches);
    EXPECT_FALSE(entries[1].headerCrcMatches);
    // The stored header CRC is reported as the builder wrote it, not the computed one.
    EXPECT_EQ(entries[1].headerCrc, 0);
    EXPECT_TRUE(entries[2].headerCrcMatches);
    EXPECT_EQ(info.end, ARCHIVE_LIST_WHOLE);
    // The reader ignores them all.
    EXPECT_EQ(extract(b, "second.txt").result, 1);
    (void)second;
}
