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
#include "tests/webmusic/sync_listing.h"
#include "tools/content/content_music.h"
#include "tools/xm/xm_writer.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Cell {
    int pattern;
    int row;
    int channel;
    uint8_t effect;
    uint8_t param;
};

struct Song {
    const char* name;
    int speed;
    int bpm;
    std::vector<int> patternRows;
    std::vector<int> orders;
    std::vector<Cell> cells;  // effects; the E8x ones are left out of the plain twin
    int restart;
};

bool is_sync(const Cell& cell)
{
    return cell.effect == XM_FX_EXTENDED && (cell.param >> 4) == 0x8;
}

Cell sync(int pattern, int row, int channel, uint8_t x)
{
    return Cell{pattern, row, channel, XM_FX_EXTENDED, (uint8_t)(0x80 | x)};
}

std::vector<uint8_t> song_bytes(const Song& song, bool withSyncs)
{
    const int channels = 4;
    std::vector<int16_t> pcm(2000);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = (int16_t)(11000.0 * sin((double)i * 2.0 * M_PI / 50.0) + 5000.0 * sin((double)i * 0.31));
    XmInstrument instrument = {};
    instrument.sample.data = pcm.data();
    instrument.sample.length = (uint32_t)pcm.size();
    instrument.sample.loopLength = (uint32_t)pcm.size();
    instrument.sample.loopType = XM_LOOP_FORWARD;
    instrument.sample.volume = 48;
    instrument.sample.panning = 128;

    std::vector<std::vector<XmEvent>> events(song.patternRows.size());
    std::vector<XmPattern> patterns(song.patternRows.size());
    for (size_t p = 0; p < patterns.size(); p++) {
        int rows = song.patternRows[p];
        events[p].assign((size_t)rows * channels, XmEvent{});
        // Notes on channels 0 and 1, panned hard left and right so a panning
        // effect anywhere would be heard.
        for (int r = 0; r < rows; r += 2) {
            events[p][(size_t)r * channels + 0] = XmEvent{XM_NOTE(4, (uint8_t)((r + (int)p) % 12)), 1, 0, 0, 0};
            events[p][(size_t)r * channels + 1] = XmEvent{XM_NOTE(3, (uint8_t)(r % 7)), 1, XM_VOLUME(40), 0, 0};
        }
        patterns[p].rows = (uint16_t)rows;
        patterns[p].events = events[p].data();
    }
    for (const Cell& cell : song.cells) {
        if (!withSyncs && is_sync(cell))
            continue;
        XmEvent& event = events[cell.pattern][(size_t)cell.row * channels + cell.channel];
        event.effect = cell.effect;
        event.param = cell.param;
    }

    XmModule module = {};
    strcpy(module.name, "sync reference");
    module.channelCount = channels;
    module.speed = (uint16_t)song.speed;
    module.bpm = (uint16_t)song.bpm;
    module.linearFrequencies = 1;
    module.restartPosition = (uint16_t)song.restart;
    module.orderCount = (uint16_t)song.orders.size();
    for (size_t i = 0; i < song.orders.size(); i++)
        module.orders[i] = (uint8_t)song.orders[i];
    module.patternCount = (uint16_t)patterns.size();
    module.patterns = patterns.data();
    module.instrumentCount = 1;
    module.instruments = &instrument;

    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
    if (xm_write(&module, &data, &size))
        bytes.assign(data, data + size);
    free(data);
    return bytes;
}

// Order jumps forward and backward (the second backward jump ends the music),
// pattern breaks into a later row, a jump and a break on one row, syncs on
// rows that are skipped and on the rows holding the jumps themselves.
Song jumps_song()
{
    Song song{"jumps", 3, 125, {16, 16, 16, 16, 16}, {0, 1, 2, 3, 4, 1}, {}, 0};
    song.cells = {
        sync(0, 0, 2, 1), sync(0, 3, 2, 2),
        Cell{0, 6, 3, XM_FX_POSITION_JUMP, 0x03},  // to order 3, skipping 1 and 2
        sync(0, 6, 2, 3), sync(0, 7, 2, 4),       // 7 is never played
        sync(3, 0, 2, 5),
        Cell{3, 4, 3, XM_FX_PATTERN_BREAK, 0x10},  // to row 10 of order 4
        sync(3, 4, 2, 6), sync(3, 5, 2, 7),
        sync(4, 9, 2, 8), sync(4, 10, 2, 9),
        Cell{4, 12, 3, XM_FX_POSITION_JUMP, 0x02},  // back to order 2, never played yet
        Cell{4, 12, 1, XM_FX_PATTERN_BREAK, 0x08},  // at its row 8
        sync(2, 7, 2, 10), sync(2, 8, 2, 11), sync(2, 8, 0, 12), sync(2, 15, 2, 13),
        sync(1, 0, 2, 14),                          // order 5 plays pattern 1: heard only then
        sync(1, 5, 2, 15),
        Cell{1, 5, 3, XM_FX_POSITION_JUMP, 0x01},  // back to order 1, a pattern heard before: the end
        sync(1, 6, 2, 0),
    };
    return song;
}

// Pattern loops (E6x) from a pattern's first row and from the middle of the
// last pattern, a pattern delay (EEx), speed and tempo changes (one tempo with
// ticks of a fractional length); the music ends at its last row.
//
// FastTracker 2 starts the pattern after a loop at the loop's first row; the
// engine in the browser does so too, the native one does not, so no loop
// starts mid-pattern where another pattern follows.
Song loops_song()
{
    Song song{"loops", 4, 125, {12, 10, 8}, {0, 1, 0, 2}, {}, 0};
    song.cells = {
        Cell{0, 0, 3, XM_FX_EXTENDED, 0x60},  // loop start
        sync(0, 1, 2, 1),
        Cell{0, 3, 3, XM_FX_EXTENDED, 0x62},  // twice more
        sync(0, 3, 2, 2), sync(0, 4, 2, 3),
        Cell{0, 8, 3, XM_FX_SET_SPEED, 0x02},
        sync(0, 9, 2, 4),
        Cell{0, 10, 3, XM_FX_SET_SPEED, 130},
        sync(0, 11, 2, 5),
        Cell{1, 0, 3, XM_FX_EXTENDED, 0x60},
        sync(1, 0, 2, 6),
        Cell{1, 2, 3, XM_FX_EXTENDED, 0xE2},  // row 2 lasts three rows' ticks
        sync(1, 2, 2, 7), sync(1, 3, 2, 8),
        Cell{1, 4, 3, XM_FX_EXTENDED, 0x61},  // once more
        Cell{1, 6, 3, XM_FX_SET_SPEED, 0x05},
        sync(1, 7, 2, 9),
        Cell{2, 0, 3, XM_FX_SET_SPEED, 97},
        Cell{2, 3, 3, XM_FX_EXTENDED, 0x60},
        sync(2, 3, 2, 10), sync(2, 3, 1, 11),
        Cell{2, 5, 3, XM_FX_EXTENDED, 0x62},
        sync(2, 5, 2, 12),
        sync(2, 7, 2, 13),
    };
    return song;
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

    for (const Song& song : {jumps_song(), loops_song()}) {
        std::vector<uint8_t> bytes = song_bytes(song, true);
        std::vector<uint8_t> plain = song_bytes(song, false);
        const std::string base = dir + "/" + song.name;
        if (bytes.empty() || plain.empty() || !write_file(base + ".xm", bytes) ||
            !write_file(base + "-plain.xm", plain) ||
            !sync_listing_write(bytes.data(), (uint32_t)bytes.size(), (base + ".native.txt").c_str()))
            failed = 1;
        fprintf(list, "%s\n", song.name);
    }
    if (fclose(list) != 0)
        failed = 1;
    return failed;
}
