// plenivar-inspect's exit codes and output, run as the user runs it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/archive/rar_builder.h"

static std::string tool()
{
    const char* dir = getenv("PLENIVAR_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/plenivar-inspect";
}

// output gets standard output, and standard error too when withErrors is set.
static int run(const std::string& arguments, std::string* output = nullptr, bool withErrors = false)
{
    // Arguments reach the shell unquoted. Standard error is thrown away unless withErrors merges
    // it into the captured output.
    std::string command = tool() + " " + arguments + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        if (output)
            output->append(buffer, n);
    int status = pclose(p);
    // -1 stands for popen failing or the tool ending without a normal exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Inspect, ExtractExitsZeroOnlyForAMatchingMember)
{
    // The member is stored with a backslash, yet it is asked for as DIR/HELLO.TXT. A match
    // therefore ignores case and treats / like \.
    Member secret = stored("dir\\secret.txt", text_bytes("under lock"));
    encrypt(secret, "pw");
    Member bad = stored("bad.bin", text_bytes("bad crc"));
    // Flipping one bit of the recorded CRC makes the stored contents fail their check.
    bad.dataCrc ^= 1;
    TempFile archive(archive_of({stored("dir\\hello.txt", text_bytes("hello")), secret, bad}));
    std::string out;
    EXPECT_EQ(run("extract " + archive.path + " DIR/HELLO.TXT", &out), 0);
    EXPECT_EQ(out, "hello");
    out.clear();
    EXPECT_EQ(run("extract " + archive.path + " dir/secret.txt --password pw", &out), 0);
    EXPECT_EQ(out, "under lock");
    // The encrypted member fails without its password.
    EXPECT_NE(run("extract " + archive.path + " dir/secret.txt"), 0);
    EXPECT_NE(run("extract " + archive.path + " bad.bin"), 0);
    EXPECT_NE(run("extract " + archive.path + " missing"), 0);
    EXPECT_NE(run("extract /nonexistent/archive.dat x"), 0);
    EXPECT_NE(run("extract " + archive.path), 0);

    // An empty temporary file gives -o a path that exists; the extraction replaces its contents.
    TempFile target(Bytes{});
    EXPECT_EQ(run("extract " + archive.path + " dir/hello.txt -o " + target.path), 0);
    FILE* f = fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is zero-filled beyond the 5 bytes read, so EXPECT_STREQ finds a terminator.
    char text[16] = {0};
    EXPECT_EQ(fread(text, 1, sizeof text, f), 5u);
    fclose(f);
    EXPECT_STREQ(text, "hello");
}

TEST(Inspect, ListShowsMembersAndHelpExitsZero)
{
    TempFile archive(archive_of({stored("dir\\hello.txt", text_bytes("hello"))}, ARCHIVE_SOLID));
    std::string out;
    EXPECT_EQ(run("list " + archive.path, &out), 0);
    EXPECT_NE(out.find("dir\\hello.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("3610a686"), std::string::npos) << out; // CRC-32 of "hello"
    EXPECT_NE(out.find("solid"), std::string::npos) << out;
    TempFile text(text_bytes("not an archive"));
    EXPECT_NE(run("list " + text.path), 0);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(run("frobnicate"), 0);
}

// Exit 0 only when every block walked is whole; what came before a damaged
// or missing part stays listed.
TEST(Inspect, ListExitsNonZeroForACutOrDamagedArchiveAndReportsTrailingData)
{
    Bytes good = archive_of({stored("first.txt", text_bytes("first member")), stored("second.txt", text_bytes("2"))});
    // The second member's header starts after 7 marker bytes, the 13-byte main header, 32 fixed
    // header bytes, the 9-byte name "first.txt" and 12 data bytes: offset 73.
    size_t second = 7 + 13 + 32 + 9 + 12;
    struct Case {
        const char* what;
        Bytes bytes;
        int exitCode;
        const char* says;
    } cases[] = {
        {"whole", good, 0, "2 member(s)"},
        {"cut short in the last member's data", Bytes(good.begin(), good.end() - 1), 1, "cut short"},
        {"cut short in the last member's header", Bytes(good.begin(), good.begin() + second + 20), 1, "cut short"},
        {"a header ending before its name", good, 1, "damaged header"},
        {"trailing zeros", good, 0, "trailing data"},
    };
    // Byte 5 of a block header is the low byte of its header size, after CRC (2), type (1) and
    // flags (2). A size of 36 leaves room for only 4 name bytes.
    cases[3].bytes[second + 5] = 32 + 4; // "second.txt" needs 10 name bytes
    // Nine zero bytes after the last member are reported as trailing data, but the exit code stays
    // 0.
    cases[4].bytes.insert(cases[4].bytes.end(), 9, 0);
    for (const Case& c : cases) {
        TempFile archive(c.bytes);
        std::string out;
        EXPECT_EQ(run("list " + archive.path, &out, true), c.exitCode) << c.what << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
        // In every case the member before the damage is still listed.
        EXPECT_NE(out.find("first.txt"), std::string::npos) << c.what << "\n" << out;
    }
}

TEST(Inspect, ListWarnsAboutHeaderCrcsInAColumnAndStillExitsZero)
{
    // The builder writes CRC 0 into every file header.
    TempFile archive(archive_of({stored("hello.txt", text_bytes("hello"))}));
    std::string out;
    EXPECT_EQ(run("list " + archive.path, &out, true), 0) << out;
    size_t name = out.find("hello.txt");
    ASSERT_NE(name, std::string::npos) << out;
    size_t lineStart = out.rfind('\n', name);
    // The text between the start of the member's line and its name is the column where the header
    // check is shown.
    EXPECT_NE(out.substr(lineStart, name - lineStart).find(" BAD "), std::string::npos) << out;
    EXPECT_NE(out.find("warning"), std::string::npos) << out;
}

// Pipes, directories and devices are no archives: refused at once, never
// waited on.
TEST(Inspect, RefusesWhatIsNotARegularFile)
{
    char pattern[] = "/tmp/inspect_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    std::string fifo = dir + "/pipe.rar";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO would block on open and /dev/zero never ends. Each path, the directory included, must
    // be refused with exit 1 by both list and extract.
    for (const std::string& path : {fifo, dir, std::string("/dev/zero")}) {
        std::string out;
        EXPECT_EQ(run("list " + path, &out, true), 1) << path;
        EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
        EXPECT_EQ(run("extract " + path + " member"), 1) << path;
    }
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}
