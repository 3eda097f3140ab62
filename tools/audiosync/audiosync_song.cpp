/*
 * Builds the XM module for the audio-sync measurement: one 64-row pattern on two channels, with a
 * square-wave click instrument struck on channel 0 every eighth row. The pattern is played for
 * enough orders to cover the requested time. The row timing returned with the bytes lets a caller
 * map a click in a recording back to its row.
 */
#include "tools/audiosync/audiosync_song.h"

#include "tools/xm/xm_writer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

enum {
    SONG_ROWS = 64,
    SONG_SPEED = 3,
    SONG_BPM = 125,
    SONG_MARK_EVERY = 8,
    SONG_CLICK_FRAMES = 240,
    SONG_MAX_ORDERS = 250,
};

AudiosyncSong audiosync_song(double seconds)
{
    AudiosyncSong song;
    song.rowsPerOrder = SONG_ROWS;
    song.markEvery = SONG_MARK_EVERY;
    // A row lasts speed * 2.5 / bpm seconds: 3 * 2.5 / 125 = 0.06 s, so clicks 8 rows apart are
    // 0.48 s apart.
    song.rowSeconds = SONG_SPEED * 2.5 / SONG_BPM;
    // One order is 64 rows, or 3.84 s; 10 s asks ceil(2.6) = 3 orders, and the result is clamped
    // to 1 to 250.
    double orders = ceil(seconds / (song.rowSeconds * SONG_ROWS));
    if (orders < 1)
        orders = 1;
    if (orders > SONG_MAX_ORDERS)
        orders = SONG_MAX_ORDERS;
    song.orderCount = (uint32_t)orders;

    // A square burst at full scale from its first sample: the onset is one
    // sample wide whatever the mixer's interpolation does after it.
    int16_t click[SONG_CLICK_FRAMES];
    for (int i = 0; i < SONG_CLICK_FRAMES; i++)
        click[i] = (int16_t)((i / 6) % 2 == 0 ? 30000 : -30000);
    XmInstrument instrument = {};
    strcpy(instrument.name, "click");
    instrument.sample.data = click;
    instrument.sample.length = SONG_CLICK_FRAMES;
    instrument.sample.loopType = XM_LOOP_NONE;
    instrument.sample.volume = 64;
    instrument.sample.panning = 128;

    XmEvent events[SONG_ROWS * 2] = {};
    // Events are stored row by row, two per row, so the even index is channel 0.
    for (int row = 0; row < SONG_ROWS; row += SONG_MARK_EVERY)
        events[row * 2] = XmEvent{XM_NOTE(5, 0), 1, 0, 0, 0};
    XmPattern pattern = {SONG_ROWS, events};

    XmModule module = {};
    strcpy(module.name, "audio sync clicks");
    module.channelCount = 2;
    module.speed = SONG_SPEED;
    module.bpm = SONG_BPM;
    module.linearFrequencies = 1;
    module.orderCount = (uint16_t)song.orderCount;
    module.patternCount = 1;
    module.patterns = &pattern;
    module.instrumentCount = 1;
    module.instruments = &instrument;

    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (xm_write(&module, &data, &size))
        song.bytes.assign(data, data + size);
    free(data);
    return song;
}
