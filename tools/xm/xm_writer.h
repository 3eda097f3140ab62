// XM writer: turns a module described in plain records into a FastTracker 2
// XM file (version 1.04 header, packed patterns, delta-coded 16-bit samples).
//
// Usage:
//   XmEvent rows[64 * 4] = {};                 // 64 rows x 4 channels, row-major
//   rows[0 * 4 + 0] = {XM_NOTE(4, 0), 1, 0, 0, 0};  // C-4, instrument 1
//   XmPattern pattern = {64, rows};
//   XmInstrument lead = {};                     // one 16-bit sample each
//   lead.sample.data = pcm; lead.sample.length = frames; lead.sample.volume = 64;
//   lead.sample.panning = 128;
//   XmModule module = {};
//   strcpy(module.name, "song");
//   module.channelCount = 4; module.speed = 6; module.bpm = 125;
//   module.linearFrequencies = 1;
//   module.orderCount = 1; module.orders[0] = 0;
//   module.patternCount = 1; module.patterns = &pattern;
//   module.instrumentCount = 1; module.instruments = &lead;
//   xm_write_file(&module, "song.xm");
//
// The writer only reads the records; the caller owns every array they point
// at. xm_write hands back a malloc'd buffer the caller frees with free().
// Values that the format cannot hold (more than 32 channels, a pattern of 0 or
// more than 256 rows, an order naming a missing pattern, a loop beyond the
// sample's end, ...) make the write fail with 0 rather than produce a file a
// player would misread.
#pragma once

#include <stdint.h>

enum {
    XM_MAX_CHANNELS = 32,
    XM_MAX_ORDERS = 256,
    XM_MAX_PATTERNS = 256,
    XM_MAX_ROWS = 256,
    XM_MAX_INSTRUMENTS = 128,
    XM_MAX_ENVELOPE_POINTS = 12,
};

// Note values of XmEvent::note: 0 = none, 1..96 = C-0..B-7, 97 = key off.
#define XM_NOTE(octave, semitone) ((uint8_t)((octave) * 12 + (semitone) + 1))
enum { XM_NOTE_NONE = 0, XM_NOTE_OFF = 97 };

// Effect numbers of XmEvent::effect (the hex digit / letter FT2 shows).
enum {
    XM_FX_ARPEGGIO = 0x0,
    XM_FX_PORTA_UP = 0x1,
    XM_FX_PORTA_DOWN = 0x2,
    XM_FX_TONE_PORTA = 0x3,
    XM_FX_VIBRATO = 0x4,
    XM_FX_VOLUME_SLIDE = 0xA,
    XM_FX_POSITION_JUMP = 0xB,
    XM_FX_SET_VOLUME = 0xC,
    XM_FX_PATTERN_BREAK = 0xD,
    XM_FX_EXTENDED = 0xE,   // param high nibble picks the command: 0x8x is the sync mark
    XM_FX_SET_SPEED = 0xF,  // param < 32: ticks per row, otherwise BPM
    XM_FX_SET_GLOBAL_VOLUME = 0x10,  // "G"
};

// Volume column: 0 = nothing, 0x10..0x50 = set volume 0..64, higher values
// are FT2's volume-column effects.
#define XM_VOLUME(v) ((uint8_t)(0x10 + (v)))

struct XmEvent {
    uint8_t note;
    uint8_t instrument;  // 0 = none, 1..instrumentCount
    uint8_t volume;      // volume column byte
    uint8_t effect;
    uint8_t param;
};

struct XmPattern {
    uint16_t rows;      // 1..256
    XmEvent* events;    // rows * channelCount events, row-major (row * channelCount + channel)
};

enum { XM_LOOP_NONE = 0, XM_LOOP_FORWARD = 1, XM_LOOP_PINGPONG = 2 };

struct XmSample {
    const int16_t* data;   // mono 16-bit PCM; null (with length 0) for an instrument without sample
    uint32_t length;       // in sample frames
    uint32_t loopStart;    // in sample frames
    uint32_t loopLength;   // in sample frames; 0 = no loop
    uint8_t loopType;      // XM_LOOP_*
    uint8_t volume;        // 0..64
    int8_t finetune;       // -128..127 (1/128 semitone)
    uint8_t panning;       // 0..255, 128 = centre
    int8_t relativeNote;   // semitones added to the note; 0 plays C-4 at 8363 Hz
    char name[23];
};

struct XmEnvelopePoint {
    uint16_t tick;
    uint16_t value;  // 0..64
};

enum { XM_ENVELOPE_ON = 1, XM_ENVELOPE_SUSTAIN = 2, XM_ENVELOPE_LOOP = 4 };

struct XmInstrument {
    char name[23];
    XmSample sample;
    uint8_t volumePointCount;  // 0..12; used when volumeFlags has XM_ENVELOPE_ON
    XmEnvelopePoint volumePoints[XM_MAX_ENVELOPE_POINTS];
    uint8_t volumeSustain;     // point index
    uint8_t volumeLoopStart;   // point index
    uint8_t volumeLoopEnd;     // point index
    uint8_t volumeFlags;       // XM_ENVELOPE_*
    uint16_t fadeout;          // 0..0xFFF, subtracted from 65536 per tick after key off
};

struct XmModule {
    char name[21];
    uint16_t channelCount;       // 1..32 (FT2 itself wants an even number)
    uint16_t speed;              // ticks per row
    uint16_t bpm;                // 32..255
    int linearFrequencies;       // 1 = linear frequency table, 0 = Amiga periods
    uint16_t restartPosition;    // order to continue from after the last one
    uint16_t orderCount;         // 1..256
    uint8_t orders[XM_MAX_ORDERS];
    uint16_t patternCount;       // 1..256
    XmPattern* patterns;
    uint16_t instrumentCount;    // 0..128
    XmInstrument* instruments;
};

// Writes the module as an XM file into a new malloc'd buffer. 1 on success;
// 0 (and *outData null, *outSize 0) when the module cannot be written.
int xm_write(const XmModule* module, uint8_t** outData, uint32_t* outSize);

// Writes the module to a file. 1 on success, 0 on a bad module or I/O error.
int xm_write_file(const XmModule* module, const char* path);
