// plenivar-pack: writes the show's data archive (or any RAR 2.x archive)
// from files named relative to a directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/file/file_open.h"
#include "tools/pack/rar_writer.h"

static const char* usage =
    "usage: plenivar-pack [--solid] [--store] [--audio auto|on|off|1|2|3|4] [--password P]\n"
    "                     [--fast] [-C DIR] [--quiet] ARCHIVE NAME...\n"
    "\n"
    "Writes a RAR 2.x archive holding the files DIR/NAME, stored under NAME with '\\'\n"
    "between directory names.\n"
    "\n"
    "  --solid         compress all members as one chain (smaller, slower to read one)\n"
    "  --store         keep members uncompressed (not with --solid)\n"
    "  --audio MODE    multimedia compression for sample data: auto picks it where it\n"
    "                  is smaller (default), on always uses it, off never, 1-4 forces\n"
    "                  that many channels\n"
    "  --password P    encrypt every member with the RAR 2.0 cipher\n"
    "  --fast          lazy matching: about three times faster, a few percent larger\n"
    "  -C DIR          names are relative to DIR (default: the current directory)\n"
    "  --quiet         no progress or summary\n"
    "  --help          this text\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, replaces the files' modification times.\n";

// One file read from DIR: its archive name as given on the command line, its whole contents, and
// its time already passed through rar_dos_time.
struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t fileTime;
};

// Set by --quiet; silences both the progress lines and the closing summary.
static int quiet;
static int lastPercent = -1;

static void show_progress(uint64_t done, uint64_t total, void* user)
{
    (void)user;
    // Inputs under 1 MiB in total print no progress at all.
    if (quiet || total < (1u << 20))
        return;
    int percent = (int)(done * 100 / total);
    // Prints on the first call and whenever the tens digit of the percentage changes: 29% then 37%
    // prints, 37% then 38% does not.
    if (percent / 10 != lastPercent / 10 || lastPercent < 0) {
        fprintf(stderr, "plenivar-pack: %3d%% of %llu bytes\n", percent, (unsigned long long)total);
        lastPercent = percent;
    }
}

// A name goes into the archive as given, so it must stay inside DIR and be
// one a reader can match: relative, no "." or ".." parts, not too long.
static const char* name_problem(const std::string& name)
{
    if (name.empty())
        return "empty name";
    if (name.size() > 259)
        return "name longer than 259 bytes";
    if (name[0] == '/' || name[0] == '\\')
        return "absolute name";
    size_t start = 0;
    // The loop runs once past the last separator, so a trailing or doubled separator, as in a/ or
    // a//b, yields an empty part and is refused.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        if (part.empty())
            return "empty path component";
        if (part == "." || part == "..")
            return "'.' or '..' in the name";
        start = end + 1;
    }
    return nullptr;
}

// Builds the key used to refuse duplicates: ASCII letters are upper-cased and both separators
// become '_', so Dir/file and dir\FILE both give DIR_FILE.
static std::string normalised(const std::string& name)
{
    std::string s = name;
    for (char& c : s) {
        if (c == '/' || c == '\\')
            c = '_';
        else if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    }
    return s;
}

// 1 when read, 0 on an error (errno set), -1 for a name that is no regular file.
static int read_file(const std::string& path, std::vector<uint8_t>* out, int64_t* mtime)
{
    FILE* f = file_open_regular(path.c_str());
    if (!f) {
        struct stat st;
        // A name that exists but is no regular file gets its own message.
        int saved = errno;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return -1;
        errno = saved;
        return 0;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        return 0;
    }
    *mtime = st.st_mtime;
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    // Reads in 64 KiB pieces until fread returns 0; ferror then tells a read error apart from end
    // of file.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    int ok = !ferror(f);
    fclose(f);
    return ok;
}

static int parse_audio(const char* text, int* audio)
{
    if (!strcmp(text, "auto"))
        *audio = RAR_AUDIO_AUTO;
    else if (!strcmp(text, "on"))
        *audio = RAR_AUDIO_ON;
    else if (!strcmp(text, "off"))
        *audio = RAR_AUDIO_OFF;
    else if (text[0] >= '1' && text[0] <= '4' && !text[1])
        *audio = text[0] - '0';
    else
        return 0;
    return 1;
}

// Exit status 2 marks a command-line mistake, 1 a failure while reading or writing.
static int fail_usage(const char* message, const char* detail)
{
    fprintf(stderr, "plenivar-pack: %s%s%s\n", message, detail ? ": " : "", detail ? detail : "");
    fprintf(stderr, "Try 'plenivar-pack --help'.\n");
    return 2;
}

int main(int argc, char** argv)
{
    RarWriteOptions options = rar_default_options();
    std::string directory = ".";
    std::vector<std::string> positional;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Options that take a value consume argv[i+1]; hasValue stops them reading past the end of
        // argv.
        int hasValue = i + 1 < argc;
        if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            fputs(usage, stdout);
            return 0;
        } else if (!strcmp(a, "--solid")) {
            options.solid = 1;
        } else if (!strcmp(a, "--store")) {
            options.store = 1;
        } else if (!strcmp(a, "--fast")) {
            options.fast = 1;
        } else if (!strcmp(a, "--quiet")) {
            quiet = 1;
        } else if (!strcmp(a, "--audio")) {
            if (!hasValue || !parse_audio(argv[++i], &options.audio))
                return fail_usage("--audio wants auto, on, off or a channel count 1-4", nullptr);
        } else if (!strcmp(a, "--password")) {
            if (!hasValue)
                return fail_usage("--password wants a value", nullptr);
            options.password = argv[++i];
            if (strlen(options.password) > 254)
                return fail_usage("password longer than 254 characters", nullptr);
        } else if (!strcmp(a, "-C")) {
            if (!hasValue)
                return fail_usage("-C wants a directory", nullptr);
            directory = argv[++i];
        } else if (!strcmp(a, "--")) {
            for (i++; i < argc; i++)
                positional.push_back(argv[i]);
        } else if (a[0] == '-' && a[1]) {
            return fail_usage("unknown option", a);
        } else {
            positional.push_back(a);
        }
    }
    // The first positional argument is the archive, every later one a member name.
    if (positional.size() < 2)
        return fail_usage("an archive and at least one name are needed", nullptr);
    if (options.solid && options.store)
        return fail_usage("--solid and --store don't go together", nullptr);

    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    std::string archivePath = positional[0];
    std::vector<Input> inputs;
    std::vector<std::string> seen;
    for (size_t i = 1; i < positional.size(); i++) {
        const std::string& name = positional[i];
        if (const char* problem = name_problem(name))
            return fail_usage(problem, name.c_str());
        std::string key = normalised(name);
        // Each key is checked against every earlier one, so the cost grows with the square of the
        // name count.
        for (const std::string& other : seen)
            if (other == key)
                return fail_usage("the same name twice (case and separators don't count)", name.c_str());
        seen.push_back(key);
        Input input;
        input.name = name;
        int64_t mtime = 0;
        std::string path = directory + "/" + name;
        // -1 means the name exists but is no regular file; 0 leaves errno from the call that
        // failed.
        int read = read_file(path, &input.bytes, &mtime);
        if (read <= 0) {
            fprintf(stderr, "plenivar-pack: can't read %s: %s\n", path.c_str(),
                    read < 0 ? "not a regular file" : strerror(errno));
            return 1;
        }
        // Sizes above 0x7FFFFFFF are refused before the size is cast to uint32_t for RarMember.
        if (input.bytes.size() > 0x7FFFFFFF) {
            fprintf(stderr, "plenivar-pack: %s is too large\n", path.c_str());
            return 1;
        }
        // When SOURCE_DATE_EPOCH is set, every member gets that same time, parsed as decimal
        // seconds, in place of its own.
        input.fileTime = rar_dos_time(epoch ? strtoll(epoch, nullptr, 10) : mtime);
        inputs.push_back(std::move(input));
    }

    // RarMember holds pointers into the names and bytes of inputs, so inputs must stay unchanged
    // until rar_write returns.
    std::vector<RarMember> members;
    uint64_t total = 0;
    for (const Input& input : inputs) {
        members.push_back({input.name.c_str(), input.bytes.data(), (uint32_t)input.bytes.size(), input.fileTime, 0, 0});
        total += input.bytes.size();
    }
    options.progress = show_progress;
    // Zeroed here because the encoder adds to these counts rather than clearing them.
    PackStats stats = {0, 0, 0};
    options.stats = &stats;
    RarArchive archive;
    if (!rar_write(members.data(), (int)members.size(), &options, &archive)) {
        fprintf(stderr, "plenivar-pack: can't build the archive (too large or out of memory)\n");
        return 1;
    }
    // Written beside the target and renamed, so a failed run never leaves half an archive.
    std::string temporary = archivePath + ".part";
    FILE* f = fopen(temporary.c_str(), "wb");
    int ok = f != nullptr;
    if (ok) {
        ok = fwrite(archive.data, 1, archive.size, f) == archive.size;
        // fclose is checked as well, since buffered data may only fail to reach the disk when the
        // file is closed.
        ok = (fclose(f) == 0) && ok;
    }
    if (ok)
        ok = rename(temporary.c_str(), archivePath.c_str()) == 0;
    if (!ok) {
        fprintf(stderr, "plenivar-pack: can't write %s: %s\n", archivePath.c_str(), strerror(errno));
        // A failed write or rename leaves the .part file behind, so it is removed before exiting.
        remove(temporary.c_str());
        rar_archive_free(&archive);
        return 1;
    }
    if (!quiet)
        printf("plenivar-pack: %s: %zu members, %llu bytes -> %zu bytes (%.1f%%), %d table sets, %d in audio mode\n",
               archivePath.c_str(), members.size(), (unsigned long long)total, archive.size,
               total ? 100.0 * archive.size / total : 100.0, stats.blocks, stats.audioBlocks);
    rar_archive_free(&archive);
    return 0;
}
