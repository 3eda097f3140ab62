/*
 * Composes the show's music as an XM module in memory and writes it to DIR. Nine synthesized
 * sounds become instruments. Each of the 18 orders in SONG then gets its own 128-row pattern,
 * filled by the drum, bass, pad, arp, lead and echo writers in a fixed order. All patterns share
 * one zero-filled event buffer, so any cell no writer touches stays empty.
 * content_music_sync_orders reports which orders start a new part of the show.
 */
#include "tools/content/content_music.h"

#include "tools/content/content_synth.h"
#include "tools/xm/xm_writer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// 128 BPM at 3 ticks a row: 8 rows a beat, 32 rows a bar, 4 bars a pattern,
// 7.5 seconds an order.
enum {
    // ROWS is BARS × ROWS_PER_BAR (4 × 32), and write_lead splits it into 32 slots of 4 rows.
    ROWS = 128,
    ROWS_PER_BEAT = 8,
    ROWS_PER_BAR = 32,
    BARS = 4,
    SPEED = 3,
    BPM = 128,
};

// The channel order is also the column order inside each pattern row, CHANNELS (12) wide.
enum Channel {
    CH_KICK,
    CH_SNARE,
    CH_HAT,
    CH_CRASH,
    CH_BASS,
    CH_PAD1,
    CH_PAD2,
    CH_PAD3,
    CH_LEAD,
    CH_ARP,
    CH_ECHO,  // the lead again, later, softer and to one side
    CH_SYNC,  // the part marks and nothing else
    CHANNELS,
};

// Numbering starts at 1, and every array of sounds or instruments is indexed by the number minus
// 1.
enum Instrument {
    INS_KICK = 1,
    INS_SNARE,
    INS_CLOSED_HAT,
    INS_OPEN_HAT,
    INS_CRASH,
    INS_BASS,
    INS_PAD,
    INS_LEAD,
    INS_PLUCK,
    INSTRUMENTS = INS_PLUCK,
};

// A chord as the parts play it, in MIDI note numbers (60 = C4).
struct Chord {
    int bass;
    int pad[3];
    int arp[4];
};

// Am, for example: bass A2 (45), pad A3 C4 E4, arp A4 C5 E5 A5.
static const Chord CHORD_AM = {45, {57, 60, 64}, {69, 72, 76, 81}};
static const Chord CHORD_F = {41, {57, 60, 65}, {69, 72, 77, 81}};
static const Chord CHORD_C = {48, {55, 60, 64}, {67, 72, 76, 79}};
static const Chord CHORD_G = {43, {55, 59, 62}, {67, 71, 74, 79}};
static const Chord CHORD_EM = {40, {55, 59, 64}, {67, 71, 76, 79}};

// One chord a bar.
static const Chord* const PROGRESSION_A[BARS] = {&CHORD_AM, &CHORD_F, &CHORD_C, &CHORD_G};
static const Chord* const PROGRESSION_B[BARS] = {&CHORD_F, &CHORD_G, &CHORD_EM, &CHORD_AM};
// The last two bars both hold Am; ending sections keep most parts silent in bar 3.
static const Chord* const PROGRESSION_END[BARS] = {&CHORD_F, &CHORD_G, &CHORD_AM, &CHORD_AM};

// Melodies, one token an eighth note (4 rows): a note name, "." to hold,
// "-" to release.
static const char LEAD_A[] =
    "A4 . C5 . E5 . . D5   C5 . . A4 . . C5 .   E5 . G5 . E5 . D5 .   D5 . . . B4 . - .";
// Every melody must hold exactly 32 tokens; the wider spaces that group them by bar carry no
// meaning.
static const char LEAD_A2[] =
    "A4 . C5 . E5 . A5 .   G5 . F5 . E5 . C5 .   E5 . . G5 . . E5 D5   D5 . . . . . - .";
static const char LEAD_B[] =
    "A5 . . G5 . . F5 .    G5 . . F5 . . D5 .    E5 . . D5 . . B4 .    C5 . . . A4 . - .";
static const char LEAD_B2[] =
    "F5 . A5 . C6 . A5 .   B5 . . G5 . . D5 .    E5 . G5 . B5 . G5 .   A5 . . . . . - .";
static const char LEAD_END[] =
    "A4 . C5 . F5 . E5 .   D5 . . B4 . . G4 .    A4 . . . . . . .      . . . . . . . .";

enum Drums { DRUMS_NONE, DRUMS_KICK, DRUMS_FULL, DRUMS_BUILD };
enum Bass { BASS_NONE, BASS_BOUNCE, BASS_DRIVE, BASS_LONG };
enum Pad { PAD_ON, PAD_SWELL };
enum Arp { ARP_OFF, ARP_ON, ARP_LATE };

// What one order plays. Every order has a pattern of its own.
struct Section {
    // Points at a BARS-long array, one chord for each bar.
    const Chord* const* progression;
    Drums drums;
    Bass bass;
    Pad pad;
    Arp arp;
    const char* lead;
    // Echoed at two fifths of this volume.
    int leadVolume;
    int crash;   // cymbal on the first row
    int fill;    // snare fill in the last bar
    int sync;    // a new part of the show starts here
    int ending;  // the final cadence: everything rings out after bar 3
};

// The show: part 0 announcement (order 0), 1 title in, 2 title out, 3 cube
// overlay, 4 and 5 the glowing scene (5 is a breakdown, a build and a drop),
// 6 to 9 the slides, 10 the end picture while the last chord rings.
static const Section SONG[] = {
    {PROGRESSION_A, DRUMS_NONE, BASS_NONE, PAD_SWELL, ARP_LATE, nullptr, 0, 0, 0, 0, 0},
    {PROGRESSION_A, DRUMS_KICK, BASS_BOUNCE, PAD_ON, ARP_ON, nullptr, 0, 1, 0, 1, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_ON, nullptr, 0, 0, 1, 1, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_OFF, LEAD_A, 44, 1, 0, 1, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_OFF, LEAD_A2, 44, 0, 0, 0, 0},
    {PROGRESSION_B, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_ON, LEAD_B, 44, 0, 0, 0, 0},
    {PROGRESSION_B, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_ON, LEAD_B2, 44, 0, 1, 0, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_DRIVE, PAD_ON, ARP_ON, LEAD_A2, 44, 1, 0, 1, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_DRIVE, PAD_ON, ARP_ON, LEAD_A, 44, 0, 0, 0, 0},
    {PROGRESSION_B, DRUMS_FULL, BASS_DRIVE, PAD_ON, ARP_ON, LEAD_B2, 44, 0, 1, 0, 0},
    {PROGRESSION_A, DRUMS_NONE, BASS_LONG, PAD_ON, ARP_ON, LEAD_A, 30, 1, 0, 1, 0},
    {PROGRESSION_B, DRUMS_BUILD, BASS_BOUNCE, PAD_ON, ARP_ON, nullptr, 0, 0, 0, 0, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_DRIVE, PAD_ON, ARP_ON, LEAD_A2, 46, 1, 0, 0, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_ON, nullptr, 0, 1, 0, 1, 0},
    {PROGRESSION_A, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_OFF, LEAD_A, 40, 0, 0, 1, 0},
    {PROGRESSION_B, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_ON, LEAD_B, 40, 0, 0, 1, 0},
    {PROGRESSION_B, DRUMS_FULL, BASS_DRIVE, PAD_ON, ARP_ON, LEAD_B2, 44, 0, 1, 1, 0},
    {PROGRESSION_END, DRUMS_FULL, BASS_BOUNCE, PAD_ON, ARP_ON, LEAD_END, 44, 0, 1, 1, 1},
};
// One pattern and one order entry for each section: 18 of each, 135 seconds at 7.5 seconds an
// order.
enum { ORDERS = sizeof SONG / sizeof SONG[0] };

// For example, A4 (MIDI 69) becomes XM note 58.
static uint8_t xm_note(int midi)
{
    // XM's C-4 is note 49 and sounds as MIDI 60 with the tunings used here.
    return (uint8_t)(midi - 11);
}

// Row-major: row 3, channel CH_LEAD (8) is event 3 × 12 + 8 = 44.
static XmEvent* cell(XmPattern* pattern, int row, int channel)
{
    return &pattern->events[row * CHANNELS + channel];
}

// A negative volume leaves the volume column at 0, so the note plays at its sample's own volume.
static void play(XmPattern* pattern, int row, int channel, int midi, int instrument, int volume)
{
    XmEvent* e = cell(pattern, row, channel);
    e->note = xm_note(midi);
    e->instrument = (uint8_t)instrument;
    e->volume = volume >= 0 ? XM_VOLUME(volume) : 0;
}

// Only the note field changes; instrument, volume and effect stay as they were.
static void release(XmPattern* pattern, int row, int channel)
{
    cell(pattern, row, channel)->note = XM_NOTE_OFF;
}

// A cell holds one effect, so a later call on the same cell replaces the earlier one.
static void effect(XmPattern* pattern, int row, int channel, int fx, int param)
{
    XmEvent* e = cell(pattern, row, channel);
    e->effect = (uint8_t)fx;
    e->param = (uint8_t)param;
}

// Parses one note name ("A4", "C#5", "Bb3") into a MIDI number, -1 if bad.
static int parse_note(const char* token, int length)
{
    // Semitones above C for each letter.
    static const int letters[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    // Only capital A to G are note letters.
    if (length < 2 || token[0] < 'A' || token[0] > 'G')
        return -1;
    int semitone = letters[token[0] - 'A'];
    int i = 1;
    if (token[i] == '#') {
        semitone++;
        i++;
    } else if (token[i] == 'b') {
        semitone--;
        i++;
    }
    // After the optional accidental there must be exactly one octave digit, so "A", "A45" and "H4"
    // all return -1.
    if (i != length - 1 || token[i] < '0' || token[i] > '8')
        return -1;
    // C4 gives (4 + 1) × 12 + 0 = 60; Bb3 gives 48 + 10 = 58.
    return (token[i] - '0' + 1) * 12 + semitone;
}

// Writes a melody onto the lead channel. Long notes get a slow vibrato once
// they have sounded for a beat. 1 on success, 0 if the text is not exactly
// one pattern of valid tokens.
static int write_lead(XmPattern* pattern, const char* melody, int volume)
{
    const int step = ROWS / 32;
    int slot = 0;
    int held = -1;  // row where the sounding note started
    const char* p = melody;
    while (*p) {
        // A '|' is skipped like a space.
        while (*p == ' ' || *p == '|')
            p++;
        if (!*p)
            break;
        const char* start = p;
        while (*p && *p != ' ')
            p++;
        const int length = (int)(p - start);
        // A 33rd token fails the melody.
        if (slot >= 32)
            return 0;
        const int row = slot * step;
        // A hold adds vibrato (XM 4xy, speed 4, depth 3) on all four rows of its slot once the
        // note has sounded 8 rows. For "D5 . . .", the hold at +4 gets none, while the holds at +8
        // and +12 get it.
        if (length == 1 && *start == '.') {
            if (held >= 0 && row - held >= ROWS_PER_BEAT)
                for (int r = row; r < row + step; r++)
                    effect(pattern, r, CH_LEAD, XM_FX_VIBRATO, 0x43);
        } else if (length == 1 && *start == '-') {
            release(pattern, row, CH_LEAD);
            // After a release, holds add nothing.
            held = -1;
        } else {
            const int midi = parse_note(start, length);
            if (midi < 0)
                return 0;
            play(pattern, row, CH_LEAD, midi, INS_LEAD, volume);
            held = row;
        }
        slot++;
    }
    // Fewer than 32 tokens fails as well.
    return slot == 32;
}

// Ending sections skip the groove from bar 2: bar 2 gets one kick at its first row and bar 3 stays
// silent, whatever the drum style.
static void write_drums(XmPattern* pattern, const Section* s)
{
    for (int bar = 0; bar < BARS; bar++) {
        const int base = bar * ROWS_PER_BAR;
        // The fill goes in bar 3, or in bar 1 for the ending, whose bars 2 and 3 ring out.
        const int fillBar = s->fill && bar == (s->ending ? 1 : BARS - 1);
        if (s->ending && bar >= 2) {
            if (bar == 2)
                play(pattern, base, CH_KICK, 60, INS_KICK, 64);
            continue;
        }
        if (s->drums == DRUMS_NONE)
            continue;
        // A kick on every beat (every 8 rows) at the sample's volume.
        for (int beat = 0; beat < 4; beat++)
            play(pattern, base + beat * ROWS_PER_BEAT, CH_KICK, 60, INS_KICK, -1);
        if (s->drums == DRUMS_KICK) {
            // A hint of the groove to come: off-beat hats in the last bar.
            if (bar == BARS - 1)
                for (int beat = 0; beat < 4; beat++)
                    play(pattern, base + beat * ROWS_PER_BEAT + 4, CH_HAT, 60, INS_CLOSED_HAT, 36);
            continue;
        }
        if (s->drums == DRUMS_BUILD) {
            // The roll doubles its rate every bar and swells towards the drop.
            const int spacing = 8 >> bar;
            for (int r = 0; r < ROWS_PER_BAR; r += spacing)
                play(pattern, base + r, CH_SNARE, 60, INS_SNARE, 18 + (bar * ROWS_PER_BAR + r) * 46 / ROWS);
            continue;
        }
        // Each beat has a closed hat on its first row, softer closed hats on rows 2 and 6, and an
        // open hat on the off-beat, row 4.
        for (int beat = 0; beat < 4; beat++) {
            const int row = base + beat * ROWS_PER_BEAT;
            play(pattern, row, CH_HAT, 60, INS_CLOSED_HAT, 26);
            play(pattern, row + 2, CH_HAT, 60, INS_CLOSED_HAT, 16);
            play(pattern, row + 4, CH_HAT, 60, INS_OPEN_HAT, 34);
            play(pattern, row + 6, CH_HAT, 60, INS_CLOSED_HAT, 18);
        }
        if (fillBar) {
            // Nine hits that crowd toward the bar's end, rising from volume 30 to 62; they replace
            // the plain backbeat.
            static const int fillRows[] = {8, 16, 20, 24, 26, 28, 29, 30, 31};
            for (int i = 0; i < (int)(sizeof fillRows / sizeof fillRows[0]); i++)
                play(pattern, base + fillRows[i], CH_SNARE, 60, INS_SNARE, 30 + i * 4);
        } else {
            // Rows 8 and 24 are beats 2 and 4.
            play(pattern, base + 8, CH_SNARE, 60, INS_SNARE, -1);
            play(pattern, base + 24, CH_SNARE, 60, INS_SNARE, -1);
            // A ghost note before the second back beat keeps the groove moving.
            play(pattern, base + 22, CH_SNARE, 60, INS_SNARE, 14);
        }
    }
    if (s->crash)
        play(pattern, 0, CH_CRASH, 60, INS_CRASH, -1);
    // The second crash lands at row 64 together with the closing kick.
    if (s->ending)
        play(pattern, 2 * ROWS_PER_BAR, CH_CRASH, 60, INS_CRASH, -1);
}

// Each bar plays its chord's bass root in the section's style. Ending sections switch bar 2 to one
// long root without the octave, skip bar 3, and release the bass at row 80.
static void write_bass(XmPattern* pattern, const Section* s)
{
    for (int bar = 0; bar < BARS; bar++) {
        const int base = bar * ROWS_PER_BAR;
        const int root = s->progression[bar]->bass;
        const Bass style = s->ending && bar >= 2 ? BASS_LONG : s->bass;
        if (s->ending && bar == 3)
            continue;
        switch (style) {
        case BASS_NONE:
            break;
        case BASS_BOUNCE:
            for (int r = 0; r < ROWS_PER_BAR; r += 4)
                play(pattern, base + r, CH_BASS, (r / 4) % 2 ? root + 12 : root, INS_BASS, (r / 4) % 2 ? 40 : 48);
            break;
        case BASS_DRIVE:
            for (int r = 0; r < ROWS_PER_BAR; r += 2) {
                // Sixteenths within each beat: root on rows 0, 2 and 4, octave on row 6, with the
                // beat's first row louder.
                const int octave = r % 8 == 6;
                play(pattern, base + r, CH_BASS, octave ? root + 12 : root, INS_BASS, r % 8 == 0 ? 50 : 38);
            }
            break;
        case BASS_LONG:
            play(pattern, base, CH_BASS, root, INS_BASS, 48);
            if (!s->ending)
                play(pattern, base + 20, CH_BASS, root + 12, INS_BASS, 34);
            break;
        }
    }
    if (s->ending)
        release(pattern, 80, CH_BASS);
}

static void write_pad(XmPattern* pattern, const Section* s)
{
    // Left, centre and right for the chord's three voices.
    static const int panning[3] = {0x50, 0x80, 0xB0};
    for (int bar = 0; bar < BARS; bar++) {
        const int base = bar * ROWS_PER_BAR;
        // The bar-2 chord keeps sounding into bar 3 until its release at row 80.
        if (s->ending && bar == 3)
            break;
        for (int voice = 0; voice < 3; voice++) {
            const int channel = CH_PAD1 + voice;
            // Swell bars start at 0, 16, 32 and 48, the volumes the slide reached by the end of
            // the previous bar, so the pad reaches 64 at the end of bar 3.
            const int volume = s->pad == PAD_SWELL ? 16 * bar : -1;
            play(pattern, base, channel, s->progression[bar]->pad[voice], INS_PAD, volume);
            // A new note resets the panning to the sample's, so spread the
            // chord across the stereo field with every chord.
            effect(pattern, base, channel, 0x8, panning[voice]);
            if (s->pad == PAD_SWELL) {
                // Two volume steps on each of eight rows a bar: the chords rise
                // by 16 a bar, from silence to full over the order.
                for (int r = 2; r < ROWS_PER_BAR; r += 4)
                    effect(pattern, base + r, channel, XM_FX_VOLUME_SLIDE, 0x10);
            }
        }
    }
    // Only ending sections release the pads.
    for (int voice = 0; voice < 3; voice++) {
        if (s->ending)
            release(pattern, 80, CH_PAD1 + voice);
    }
}

static void write_arp(XmPattern* pattern, const Section* s)
{
    // The pattern for each step walks the chord up and back: for Am, A4 C5 E5 A5 E5 C5 E5 C5.
    static const int shape[8] = {0, 1, 2, 3, 2, 1, 2, 1};
    if (s->arp == ARP_OFF)
        return;
    const int firstBar = s->arp == ARP_LATE ? 2 : 0;
    // The ending plays bars 0 and 1, then one A5 (81) at row 64.
    const int lastBar = s->ending ? 2 : BARS;
    for (int bar = firstBar; bar < lastBar; bar++) {
        const Chord* chord = s->progression[bar];
        for (int r = 0; r < ROWS_PER_BAR; r += 2) {
            const int step = r / 2;
            // Every fourth sixteenth, the start of each beat, is accented.
            const int accent = step % 4 == 0;
            int volume = accent ? 30 : 20;
            if (s->arp == ARP_LATE)
                volume = volume * (bar - 1) / 2;
            play(pattern, bar * ROWS_PER_BAR + r, CH_ARP, chord->arp[shape[step % 8]], INS_PLUCK, volume);
        }
    }
    if (s->ending)
        play(pattern, 2 * ROWS_PER_BAR, CH_ARP, 81, INS_PLUCK, 40);
}

// A dotted-sixteenth echo of the lead, to the left.
static void write_echo(XmPattern* pattern, int volume)
{
    const int delay = 3;
    // Lead events in the last three rows have no room for an echo inside the pattern and are
    // dropped.
    for (int row = ROWS - 1 - delay; row >= 0; row--) {
        const XmEvent* lead = cell(pattern, row, CH_LEAD);
        // Vibrato-only lead cells are skipped, so the echo has no vibrato.
        if (lead->note == XM_NOTE_NONE)
            continue;
        XmEvent* echo = cell(pattern, row + delay, CH_ECHO);
        echo->note = lead->note;
        // Note-offs are copied without instrument or volume, so the echo releases three rows after
        // the lead. A lead at 44 echoes at 17, panned to 0x40.
        if (lead->note != XM_NOTE_OFF) {
            echo->instrument = INS_LEAD;
            echo->volume = XM_VOLUME(volume * 2 / 5);
            echo->effect = 0x8;
            echo->param = 0x40;
        }
    }
}

static int write_pattern(XmPattern* pattern, const Section* s)
{
    // Order matters: write_echo reads the lead channel after the lead and its ending release (row
    // 80) are in place, so the echo releases at row 83.
    write_drums(pattern, s);
    write_bass(pattern, s);
    write_pad(pattern, s);
    write_arp(pattern, s);
    if (s->lead && !write_lead(pattern, s->lead, s->leadVolume))
        return 0;
    if (s->ending)
        release(pattern, 80, CH_LEAD);
    if (s->lead)
        write_echo(pattern, s->leadVolume);
    if (s->sync)
        effect(pattern, 0, CH_SYNC, XM_FX_EXTENDED, 0x80);
    return 1;
}

// Copies count points, switches the volume envelope on, and marks a sustain point only when
// sustain is 0 or more. Bass, pad and lead hold their third point; the pluck has no sustain, so it
// decays the same way every time.
static void envelope(XmInstrument* ins, const XmEnvelopePoint* points, int count, int sustain, uint16_t fadeout)
{
    ins->volumePointCount = (uint8_t)count;
    for (int i = 0; i < count; i++)
        ins->volumePoints[i] = points[i];
    ins->volumeFlags = XM_ENVELOPE_ON;
    if (sustain >= 0) {
        ins->volumeFlags |= XM_ENVELOPE_SUSTAIN;
        ins->volumeSustain = (uint8_t)sustain;
    }
    ins->fadeout = fadeout;
}

static void instrument(XmInstrument* ins, const char* name, const SynthSound* sound, int volume, int panning)
{
    // Every field neither set here nor by envelope() stays zero.
    memset(ins, 0, sizeof *ins);
    snprintf(ins->name, sizeof ins->name, "%s", name);
    snprintf(ins->sample.name, sizeof ins->sample.name, "%s", name);
    ins->sample.data = sound->data;
    ins->sample.length = sound->length;
    ins->sample.loopStart = sound->loopStart;
    ins->sample.loopLength = sound->loopLength;
    // Only a sound with a loop length gets a forward loop.
    ins->sample.loopType = sound->loopLength ? XM_LOOP_FORWARD : XM_LOOP_NONE;
    ins->sample.volume = (uint8_t)volume;
    ins->sample.panning = (uint8_t)panning;
    synth_tuning(sound->rateAtC4, &ins->sample.relativeNote, &ins->sample.finetune);
}

// The outputs are cleared first, so a caller sees null and 0 after any failure.
int content_music_render(uint8_t** outData, uint32_t* outSize)
{
    *outData = nullptr;
    *outSize = 0;

    SynthSound sounds[INSTRUMENTS] = {};
    synth_kick(&sounds[INS_KICK - 1]);
    synth_snare(&sounds[INS_SNARE - 1]);
    synth_hat(&sounds[INS_CLOSED_HAT - 1], 0.07);
    synth_hat(&sounds[INS_OPEN_HAT - 1], 0.32);
    synth_crash(&sounds[INS_CRASH - 1]);
    synth_bass(&sounds[INS_BASS - 1]);
    synth_pad(&sounds[INS_PAD - 1]);
    synth_lead(&sounds[INS_LEAD - 1]);
    synth_pluck(&sounds[INS_PLUCK - 1]);

    // Instrument n lives at index n − 1, as the module numbers them.
    XmInstrument instruments[INSTRUMENTS];
    instrument(&instruments[INS_KICK - 1], "kick", &sounds[INS_KICK - 1], 64, 128);
    instrument(&instruments[INS_SNARE - 1], "snare", &sounds[INS_SNARE - 1], 46, 120);
    instrument(&instruments[INS_CLOSED_HAT - 1], "closed hat", &sounds[INS_CLOSED_HAT - 1], 26, 150);
    instrument(&instruments[INS_OPEN_HAT - 1], "open hat", &sounds[INS_OPEN_HAT - 1], 30, 150);
    instrument(&instruments[INS_CRASH - 1], "crash", &sounds[INS_CRASH - 1], 36, 100);
    instrument(&instruments[INS_BASS - 1], "bass", &sounds[INS_BASS - 1], 44, 128);
    instrument(&instruments[INS_PAD - 1], "pad", &sounds[INS_PAD - 1], 26, 128);
    instrument(&instruments[INS_LEAD - 1], "lead", &sounds[INS_LEAD - 1], 40, 128);
    instrument(&instruments[INS_PLUCK - 1], "pluck", &sounds[INS_PLUCK - 1], 24, 176);

    static const XmEnvelopePoint bassEnv[] = {{0, 64}, {4, 52}, {16, 40}};
    static const XmEnvelopePoint padEnv[] = {{0, 0}, {10, 64}, {40, 52}};
    static const XmEnvelopePoint leadEnv[] = {{0, 0}, {2, 64}, {12, 48}};
    static const XmEnvelopePoint pluckEnv[] = {{0, 64}, {6, 30}, {24, 8}, {60, 0}};
    // Sustain 2 is the index of the held point.
    envelope(&instruments[INS_BASS - 1], bassEnv, 3, 2, 700);
    envelope(&instruments[INS_PAD - 1], padEnv, 3, 2, 260);
    envelope(&instruments[INS_LEAD - 1], leadEnv, 3, 2, 500);
    envelope(&instruments[INS_PLUCK - 1], pluckEnv, 4, -1, 1500);

    XmPattern patterns[ORDERS];
    // One zero-filled block for all 18 patterns, 128 × 12 events each; each pattern points into
    // its own slice.
    XmEvent* events = (XmEvent*)calloc((size_t)ORDERS * ROWS * CHANNELS, sizeof(XmEvent));
    int composed = 1;
    // Stops at the first bad melody and names its order.
    for (int order = 0; order < ORDERS && composed; order++) {
        patterns[order].rows = ROWS;
        patterns[order].events = events + (size_t)order * ROWS * CHANNELS;
        composed = write_pattern(&patterns[order], &SONG[order]);
        if (!composed)
            fprintf(stderr, "plenivar-content: bad melody in order %d\n", order);
    }

    int written = 0;
    if (composed) {
        XmModule module;
        memset(&module, 0, sizeof module);
        snprintf(module.name, sizeof module.name, "plenivar");
        module.channelCount = CHANNELS;
        module.speed = SPEED;
        module.bpm = BPM;
        module.linearFrequencies = 1;
        module.restartPosition = 0;
        module.orderCount = ORDERS;
        // Orders play patterns 0 to 17 in sequence, one each.
        for (int order = 0; order < ORDERS; order++)
            module.orders[order] = (uint8_t)order;
        module.patternCount = ORDERS;
        module.patterns = patterns;
        module.instrumentCount = INSTRUMENTS;
        module.instruments = instruments;
        written = xm_write(&module, outData, outSize);
        if (!written)
            fprintf(stderr, "plenivar-content: the module could not be encoded\n");
    }
    // The event block and the sounds are freed after xm_write, whether or not it succeeded.
    free(events);
    for (int i = 0; i < INSTRUMENTS; i++)
        synth_free(&sounds[i]);
    return written;
}

// Stores at most capacity order numbers but returns the full count, so a larger result shows the
// list was cut short. SONG marks 10 orders.
int content_music_sync_orders(int* orders, int capacity)
{
    int count = 0;
    for (int order = 0; order < ORDERS; order++) {
        if (!SONG[order].sync)
            continue;
        if (count < capacity)
            orders[count] = order;
        count++;
    }
    return count;
}

int content_music_write(const char* dir)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // The module is built in memory first, so nothing is written when composing fails.
    if (!content_music_render(&data, &size))
        return 0;
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, CONTENT_MODULE_NAME);
    FILE* file = fopen(path, "wb");
    int ok = file && fwrite(data, 1, size, file) == size;
    // A failing fclose also counts as a failed write.
    if (file && fclose(file) != 0)
        ok = 0;
    free(data);
    if (!ok) {
        fprintf(stderr, "plenivar-content: cannot write %s\n", path);
        return 0;
    }
    printf("  %s (%u bytes)\n", path, size);
    return 1;
}
