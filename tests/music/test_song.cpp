/*
 * Builds the bytes of a small XM module from a TestSong description. It makes one looped
 * instrument from synthetic PCM and fills every pattern with notes on channels 0 and 1. It then
 * writes the described effects into their cells, followed by the sync effects and the optional end
 * jump, so later writes replace earlier ones in the same cell. The module only points into local
 * buffers, so it is serialized with xm_write before they go out of scope.
 */
#include "tests/music/test_song.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

std::vector<uint8_t> test_song_bytes(const TestSong& song)
{
    // 2000 samples mixing a sine with a 50-sample period and a quieter, faster one; the loop spans
    // the whole buffer, so a note sustains for as long as it is held.
    std::vector<int16_t> pcm(2000);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = (int16_t)(12000.0 * sin((double)i * 2.0 * M_PI / 50.0) + 4000.0 * sin((double)i * 0.37));
    XmInstrument instrument = {};
    instrument.sample.data = pcm.data();
    instrument.sample.length = (uint32_t)pcm.size();
    instrument.sample.loopStart = 0;
    instrument.sample.loopLength = (uint32_t)pcm.size();
    instrument.sample.loopType = XM_LOOP_FORWARD;
    instrument.sample.volume = 48;
    instrument.sample.panning = 128;

    // pcm, instrument, events and patterns are all pointed at by module, so they must stay alive
    // until xm_write returns.
    std::vector<std::vector<XmEvent>> events(song.patternRows.size());
    std::vector<XmPattern> patterns(song.patternRows.size());
    for (size_t p = 0; p < patterns.size(); p++) {
        int rows = song.patternRows[p];
        events[p].assign((size_t)rows * song.channels, XmEvent{});
        // A note every fourth row; r % 12 moves the pitch, so rows 0, 4, 8, 12 give semitones 0,
        // 4, 8 and 0 again in octave 4.
        for (int r = 0; r < rows; r += 4) {
            events[p][(size_t)r * song.channels + 0] = XmEvent{XM_NOTE(4, (uint8_t)(r % 12)), 1, 0, 0, 0};
            if (song.channels > 1)
                events[p][(size_t)r * song.channels + 1] = XmEvent{XM_NOTE(3, 7), 1, XM_VOLUME(32), 0, 0};
        }
        patterns[p].rows = (uint16_t)rows;
        patterns[p].events = events[p].data();
    }
    // Cells are indexed row * channels + channel; effects go in first, so a sync or the end jump
    // written to the same cell replaces them.
    for (const TestEffect& cell : song.effects) {
        XmEvent& event = events[cell.pattern][(size_t)cell.row * song.channels + cell.channel];
        event.effect = cell.effect;
        event.param = cell.param;
    }
    if (song.withSyncs) {
        for (const TestSync& sync : song.syncs) {
            XmEvent& event = events[sync.pattern][(size_t)sync.row * song.channels + sync.channel];
            event.effect = XM_FX_EXTENDED;
            event.param = (uint8_t)(0x80 | (sync.x & 0x0F));
        }
    }
    // Targets the last channel on the last row of the pattern named by the final order entry;
    // parameter 0 jumps back to order 0.
    if (song.jumpBackAtEnd) {
        int last = song.orders.back();
        int row = song.patternRows[last] - 1;
        XmEvent& event = events[last][(size_t)row * song.channels + song.channels - 1];
        event.effect = XM_FX_POSITION_JUMP;
        event.param = 0;
    }

    XmModule module = {};
    strcpy(module.name, "test song");
    module.channelCount = (uint16_t)song.channels;
    module.speed = (uint16_t)song.speed;
    module.bpm = (uint16_t)song.bpm;
    module.linearFrequencies = 1;
    module.restartPosition = (uint16_t)song.restartPosition;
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
    // On writer failure the result is empty; data is freed either way.
    if (xm_write(&module, &data, &size))
        bytes.assign(data, data + size);
    free(data);
    return bytes;
}
