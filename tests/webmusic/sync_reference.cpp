// Writes the modules the web player is checked against, and what the native
// offline player makes of each: where every row starts, every sync effect as
// it is heard, and where the music ends, all in frames from the start.
//
//   webmusic_sync_reference DIR
//
// For each module NAME it writes DIR/NAME.xm and DIR/NAME.native.txt (the
// sync listing, tests/webmusic/sync_listing.h) and DIR/modules.txt naming the
// modules, one a line; the modules made here have a twin without their sync
// effects, NAME-plain.xm. DIR/contract.native.txt lists the player's answers
// at the edges of its contract.
#include "tests/music/test_song.h"
#include "tests/webmusic/sync_listing.h"
#include "tools/content/content_music.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

struct NamedSong {
    const char* name;
    TestSong song;
};

TestSync sync(int pattern, int row, int channel, uint8_t x)
{
    return TestSync{pattern, row, channel, x};
}

TestEffect effect(int pattern, int row, uint8_t command, uint8_t param)
{
    return TestEffect{pattern, row, 3, command, param};
}

// Order jumps forward and backward (the second backward jump ends the music),
// pattern breaks into a later row, a jump and a break on one row, syncs on
// rows that are skipped, on the rows holding the jumps themselves and on
// channels that play notes (where the engine would take E8x for panning).
NamedSong jumps_song()
{
    TestSong song;
    song.patternRows = {16, 16, 16, 16, 16};
    song.orders = {0, 1, 2, 3, 4, 1};
    song.syncs = {
        sync(0, 0, 2, 1), sync(0, 3, 2, 2), sync(0, 6, 2, 3),
        sync(0, 7, 2, 4),  // never played
        sync(3, 0, 2, 5), sync(3, 4, 2, 6), sync(3, 5, 2, 7), sync(4, 9, 2, 8), sync(4, 10, 2, 9),
        sync(2, 7, 2, 10), sync(2, 8, 2, 11), sync(2, 8, 0, 12), sync(2, 15, 2, 13),
        sync(1, 0, 2, 14),  // order 5 plays pattern 1: heard only then
        sync(1, 5, 2, 15), sync(1, 6, 2, 0),
    };
    song.effects = {
        effect(0, 6, XM_FX_POSITION_JUMP, 0x03),   // to order 3, skipping 1 and 2
        effect(3, 4, XM_FX_PATTERN_BREAK, 0x10),   // to row 10 of order 4
        effect(4, 12, XM_FX_POSITION_JUMP, 0x02),  // back to order 2, never played yet
        TestEffect{4, 12, 1, XM_FX_PATTERN_BREAK, 0x08},  // at its row 8 (FastTracker 2: the jump wins)
        effect(1, 5, XM_FX_POSITION_JUMP, 0x01),   // back to a pattern heard before: the end
    };
    return NamedSong{"jumps", song};
}

// Pattern loops (E6x) from a pattern's first row and from the middle of the
// last pattern, a pattern delay (EEx), speed and tempo changes (one tempo with
// ticks of a fractional length); the music ends at its last row.
//
// FastTracker 2 starts the pattern after a loop at the loop's first row; the
// engine in the browser does so too, the native one does not, so no loop
// starts mid-pattern where another pattern follows.
NamedSong loops_song()
{
    TestSong song;
    song.speed = 4;
    song.patternRows = {12, 10, 8};
    song.orders = {0, 1, 0, 2};
    song.syncs = {
        sync(0, 1, 2, 1), sync(0, 3, 2, 2), sync(0, 4, 2, 3), sync(0, 9, 2, 4), sync(0, 11, 2, 5),
        sync(1, 0, 2, 6), sync(1, 2, 2, 7), sync(1, 3, 2, 8), sync(1, 7, 2, 9),
        sync(2, 3, 2, 10), sync(2, 3, 1, 11), sync(2, 5, 2, 12), sync(2, 7, 2, 13),
    };
    song.effects = {
        effect(0, 0, XM_FX_EXTENDED, 0x60),  // loop start
        effect(0, 3, XM_FX_EXTENDED, 0x62),  // twice more
        effect(0, 8, XM_FX_SET_SPEED, 0x02),
        effect(0, 10, XM_FX_SET_SPEED, 130),
        effect(1, 0, XM_FX_EXTENDED, 0x60),
        effect(1, 2, XM_FX_EXTENDED, 0xE2),  // row 2 lasts three rows' ticks
        effect(1, 4, XM_FX_EXTENDED, 0x61),  // once more
        effect(1, 6, XM_FX_SET_SPEED, 0x05),
        effect(2, 0, XM_FX_SET_SPEED, 97),
        effect(2, 3, XM_FX_EXTENDED, 0x60),
        effect(2, 5, XM_FX_EXTENDED, 0x62),
    };
    return NamedSong{"loops", song};
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    FILE* list = fopen((dir + "/modules.txt").c_str(), "w");
    if (!list)
        return 1;
    int failed = 0;

    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!content_music_render(&data, &size))
        return 1;
    std::vector<uint8_t> show(data, data + size);
    free(data);
    if (!write_file(dir + "/show.xm", show) ||
        !sync_listing_write(show.data(), (uint32_t)show.size(), (dir + "/show.native.txt").c_str()) ||
        !sync_listing_contract(show.data(), (uint32_t)show.size(), (dir + "/contract.native.txt").c_str()))
        failed = 1;
    fprintf(list, "show\n");

    for (NamedSong named : {jumps_song(), loops_song()}) {
        std::vector<uint8_t> bytes = test_song_bytes(named.song);
        named.song.withSyncs = false;
        std::vector<uint8_t> plain = test_song_bytes(named.song);
        const std::string base = dir + "/" + named.name;
        if (bytes.empty() || plain.empty() || !write_file(base + ".xm", bytes) ||
            !write_file(base + "-plain.xm", plain) ||
            !sync_listing_write(bytes.data(), (uint32_t)bytes.size(), (base + ".native.txt").c_str()))
            failed = 1;
        fprintf(list, "%s\n", named.name);
    }
    if (fclose(list) != 0)
        failed = 1;
    return failed;
}
