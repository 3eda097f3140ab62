// The command line: what it accepts, what it refuses and with which exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/pack/pack_check_decoder.h"
#include "tests/pack/pack_reader_bridge.h"
#include "tests/pack/pack_samples.h"

// The tool's path comes from PLENIVAR_BINARY_DIR, or from the parent directory when it is unset.
static std::string tool()
{
    const char* dir = getenv("PLENIVAR_BINARY_DIR");
    return std::string(dir ? dir : "..") + "/bin/plenivar-pack";
}

// Runs the tool through the shell, with environment as leading assignments and stderr merged into
// the captured text; returns the exit code, or -1 when popen fails or the process did not exit
// normally.
static int run(const std::string& arguments, std::string* output = nullptr, const std::string& environment = "")
{
    std::string command = environment + " " + tool() + " " + arguments + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[512];
    std::string text;
    while (fgets(buffer, sizeof buffer, p))
        text += buffer;
    int status = pclose(p);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static void write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

static std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class PackCli : public testing::Test {
protected:
    // Skips every test when the binary is missing; otherwise builds a directory named after the
    // process with a text file and, in a subdirectory, a wave file.
    void SetUp() override
    {
        if (access(tool().c_str(), X_OK) != 0)
            GTEST_SKIP() << "plenivar-pack not built";
        dir = "pack_cli_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/in").c_str(), 0755);
        mkdir((dir + "/in/sub").c_str(), 0755);
        write_file(dir + "/in/a.txt", sample_text(3000, 1));
        write_file(dir + "/in/sub/b.raw", sample_wave(4000, 2, 2, 2));
    }
    void TearDown() override
    {
        // dir stays empty when SetUp skipped, so there is nothing to remove.
        if (dir.empty())
            return;
        for (const char* f : {"/in/a.txt", "/in/sub/b.raw", "/out.rar"})
            remove((dir + f).c_str());
        rmdir((dir + "/in/sub").c_str());
        rmdir((dir + "/in").c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(PackCli, RefusesBadInputWithoutWritingAnything)
{
    // OUT becomes the archive path and NOWHERE a path in a missing directory; exit 2 marks usage
    // errors and exit 1 marks files that cannot be read or written.
    struct Case {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"", 2},
        {"OUT", 2},
        {"--audio 7 OUT a.txt", 2},
        {"--solid --store OUT a.txt", 2},
        {"--frobnicate OUT a.txt", 2},
        {"--password", 2},
        {"OUT ../a.txt", 2},
        {"OUT /etc/hostname", 2},
        {"OUT sub//b.raw", 2},
        {"OUT a.txt A.TXT", 2},
        {"OUT missing.txt", 1},
        {"OUT sub", 1},
        {"OUT pipe", 1}, // a named pipe nobody writes to: refused, not waited on
        {"OUT zero", 1}, // a device
        {"NOWHERE a.txt", 1},
    };
    // A FIFO and a symlink to a device, both inside the input directory.
    ASSERT_EQ(mkfifo((dir + "/in/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/in/zero").c_str()), 0);
    for (const Case& c : cases) {
        std::string arguments = c.arguments;
        size_t at = arguments.find("OUT");
        if (at != std::string::npos)
            arguments.replace(at, 3, dir + "/out.rar");
        at = arguments.find("NOWHERE");
        if (at != std::string::npos)
            arguments.replace(at, 7, dir + "/nowhere/out.rar");
        std::string output;
        // -C makes names resolve inside in. Every refusal must name the tool in its output and
        // leave no archive behind.
        EXPECT_EQ(run("-C " + dir + "/in " + arguments, &output), c.exitCode) << c.arguments << "\n" << output;
        EXPECT_NE(output.find("plenivar-pack"), std::string::npos) << c.arguments;
        if (c.arguments == "OUT pipe" || c.arguments == "OUT zero" || c.arguments == "OUT sub") {
            EXPECT_NE(output.find("not a regular file"), std::string::npos) << output;
        }
        EXPECT_NE(access((dir + "/out.rar").c_str(), F_OK), 0) << c.arguments;
    }
    std::string help;
    // --help is the only success in this test and prints the usage line.
    EXPECT_EQ(run("--help", &help), 0);
    EXPECT_NE(help.find("usage:"), std::string::npos);
}

TEST_F(PackCli, PacksNamesRelativeToTheDirectory)
{
    // Solid and encrypted at once, so the second member exercises decryption and solid carry-over
    // together.
    std::string output;
    // A fixed time makes the archive reproducible from build to build.
    ASSERT_EQ(run("--solid --password pw -C " + dir + "/in " + dir + "/out.rar a.txt sub/b.raw", &output,
                  "SOURCE_DATE_EPOCH=1700000000 TZ=UTC"),
              0)
        << output;
    EXPECT_NE(output.find("2 members"), std::string::npos) << output;
    std::vector<uint8_t> archive = read_file(dir + "/out.rar");
    CheckArchive a;
    ASSERT_TRUE(check_extract_all(archive, "pw", &a));
    ASSERT_EQ(a.members.size(), 2u);
    EXPECT_EQ(a.members[0].name, "a.txt");
    // Stored names use backslash separators.
    EXPECT_EQ(a.members[1].name, "sub\\b.raw");
    // Packed date and time: years from the base from bit 25 up, then month, day, hour and minute,
    // with halved seconds in the low five bits; it must match the fixed epoch read in UTC.
    const uint32_t time2023 = (43u << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | 10u;
    EXPECT_EQ(a.members[0].fileTime, time2023);
    EXPECT_EQ(a.members[1].fileTime, time2023);
    EXPECT_TRUE(a.members[0].output == sample_text(3000, 1));
    EXPECT_TRUE(a.members[1].output == sample_wave(4000, 2, 2, 2));
    // The project's own reader is checked only where the bridge is built, and it is given an
    // upper-case member name.
    if (bridge_available()) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(bridge_extract(dir + "/out.rar", "SUB/B.RAW", "pw", &bytes), 1);
        EXPECT_TRUE(bytes == sample_wave(4000, 2, 2, 2));
    }
}
