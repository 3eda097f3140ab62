// plenivar-inspect's exit codes and output, run as the user runs it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include "tests/archive/rar_builder.h"

static std::string tool()
{
    const char* dir = getenv("PLENIVAR_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bin/plenivar-inspect";
}

static int run(const std::string& arguments, std::string* output = nullptr)
{
    std::string command = tool() + " " + arguments + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        if (output)
            output->append(buffer, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Inspect, ExtractExitsZeroOnlyForAMatchingMember)
{
    Member secret = stored("dir\\secret.txt", text_bytes("under lock"));
    encrypt(secret, "pw");
    Member bad = stored("bad.bin", text_bytes("bad crc"));
    bad.dataCrc ^= 1;
    TempFile archive(archive_of({stored("dir\\hello.txt", text_bytes("hello")), secret, bad}));
    std::string out;
    EXPECT_EQ(run("extract " + archive.path + " DIR/HELLO.TXT", &out), 0);
    EXPECT_EQ(out, "hello");
    out.clear();
    EXPECT_EQ(run("extract " + archive.path + " dir/secret.txt --password pw", &out), 0);
    EXPECT_EQ(out, "under lock");
    EXPECT_NE(run("extract " + archive.path + " dir/secret.txt"), 0);
    EXPECT_NE(run("extract " + archive.path + " bad.bin"), 0);
    EXPECT_NE(run("extract " + archive.path + " missing"), 0);
    EXPECT_NE(run("extract /nonexistent/archive.dat x"), 0);
    EXPECT_NE(run("extract " + archive.path), 0);

    TempFile target(Bytes{});
    EXPECT_EQ(run("extract " + archive.path + " dir/hello.txt -o " + target.path), 0);
    FILE* f = fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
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
