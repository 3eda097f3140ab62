// The generated module, read back by an independent player (libxmp): the
// structure the show depends on (128-row orders, ten part marks on their own
// channel at the right orders), its length, its ending, and that the
// synthesised instruments sound at the pitch their notes name.
#include "tools/content/content_music.h"
#include "tools/content/content_synth.h"
#include "tools/xm/xm_writer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <vector>
#include <xmp.h>

namespace {

// The show's parts 1 to 10 begin at these orders: parts 0, 1 and 2 fade over
// exactly one order each, 3 to 5 are scene parts of several orders, each
// slide has one order, and the end picture holds the final order.
const int PART_ORDERS[10] = {1, 2, 3, 7, 10, 13, 14, 15, 16, 17};

bool is_sync(int type, int param)
{
    return type == 0x0E && (param >> 4) == 0x8;
}

struct Played {
    std::vector<double> orderStart;  // seconds at which each order begins
    std::vector<double> orderRms;    // level of each order, full scale 1.0
    double seconds = 0;
    double finalRms = 0;  // level of the last quarter second
    int totalTimeMs = 0;
};

class ContentMusic : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_EQ(content_music_render(&data, &size), 1);
        context = xmp_create_context();
        ASSERT_EQ(xmp_load_module_from_memory(context, data, size), 0);
        xmp_get_module_info(context, &info);
    }
    static void TearDownTestSuite()
    {
        xmp_release_module(context);
        xmp_free_context(context);
        free(data);
    }

    // Plays the whole module once at a low rate, in mono.
    static Played play()
    {
        Played p;
        const int rate = 8000;
        EXPECT_EQ(xmp_start_player(context, rate, XMP_FORMAT_MONO), 0);
        std::vector<double> sums(info.mod->len, 0.0);
        std::vector<long> counts(info.mod->len, 0);
        p.orderStart.assign(info.mod->len, -1.0);
        std::vector<double> tail;
        long frames = 0;
        xmp_frame_info frame;
        while (xmp_play_frame(context) == 0) {
            xmp_get_frame_info(context, &frame);
            if (frame.loop_count > 0)
                break;
            p.totalTimeMs = frame.total_time;
            if (p.orderStart[frame.pos] < 0)
                p.orderStart[frame.pos] = (double)frames / rate;
            const int16_t* samples = (const int16_t*)frame.buffer;
            const int n = frame.buffer_size / 2;
            for (int i = 0; i < n; i++) {
                const double v = samples[i] / 32768.0;
                sums[frame.pos] += v * v;
                tail.push_back(v);
            }
            counts[frame.pos] += n;
            frames += n;
        }
        xmp_end_player(context);
        p.seconds = (double)frames / rate;
        for (int o = 0; o < info.mod->len; o++)
            p.orderRms.push_back(counts[o] ? sqrt(sums[o] / counts[o]) : 0.0);
        const size_t last = rate / 4;
        double sum = 0;
        for (size_t i = tail.size() - last; i < tail.size(); i++)
            sum += tail[i] * tail[i];
        p.finalRms = sqrt(sum / last);
        return p;
    }

    static uint8_t* data;
    static uint32_t size;
    static xmp_context context;
    static xmp_module_info info;
};

uint8_t* ContentMusic::data = nullptr;
uint32_t ContentMusic::size = 0;
xmp_context ContentMusic::context = nullptr;
xmp_module_info ContentMusic::info;

TEST_F(ContentMusic, IsASmallXmWithOne128RowPatternPerOrder)
{
    EXPECT_EQ(memcmp(data, "Extended Module: ", 17), 0);
    EXPECT_LT(size, 400u * 1024u);
    const xmp_module* mod = info.mod;
    ASSERT_GE(mod->len, 11);
    std::vector<int> seen(mod->pat, 0);
    for (int o = 0; o < mod->len; o++) {
        const int pattern = mod->xxo[o];
        ASSERT_LT(pattern, mod->pat);
        EXPECT_EQ(mod->xxp[pattern]->rows, 128) << "order " << o;
        // A pattern played twice would fire its part mark twice.
        EXPECT_EQ(seen[pattern]++, 0) << "pattern " << pattern << " reused at order " << o;
    }
}

TEST_F(ContentMusic, TenPartMarksOnTheFirstRowOfEachPartOnAChannelOfTheirOwn)
{
    const xmp_module* mod = info.mod;
    std::vector<int> syncOrders;
    int syncChannel = -1;
    for (int o = 0; o < mod->len; o++) {
        const xmp_pattern* pattern = mod->xxp[mod->xxo[o]];
        for (int ch = 0; ch < mod->chn; ch++) {
            const xmp_track* track = mod->xxt[pattern->index[ch]];
            for (int r = 0; r < track->rows; r++) {
                const xmp_event* e = &track->event[r];
                const int marks = is_sync(e->fxt, e->fxp) + is_sync(e->f2t, e->f2p);
                if (!marks)
                    continue;
                EXPECT_EQ(marks, 1);
                EXPECT_EQ(r, 0) << "mark at order " << o << " row " << r;
                if (syncChannel < 0)
                    syncChannel = ch;
                EXPECT_EQ(ch, syncChannel) << "mark on a second channel at order " << o;
                syncOrders.push_back(o);
            }
        }
    }
    EXPECT_EQ(syncOrders, std::vector<int>(PART_ORDERS, PART_ORDERS + 10));

    // Nothing else on that channel: no notes, no instruments, no other effects.
    ASSERT_GE(syncChannel, 0);
    for (int o = 0; o < mod->len; o++) {
        const xmp_track* track = mod->xxt[mod->xxp[mod->xxo[o]]->index[syncChannel]];
        for (int r = 0; r < track->rows; r++) {
            const xmp_event* e = &track->event[r];
            EXPECT_EQ(e->note, 0) << "order " << o << " row " << r;
            EXPECT_EQ(e->ins, 0) << "order " << o << " row " << r;
            EXPECT_EQ(e->vol, 0) << "order " << o << " row " << r;
            EXPECT_TRUE(e->fxt == 0 || is_sync(e->fxt, e->fxp)) << "order " << o << " row " << r;
            EXPECT_TRUE(e->f2t == 0 || is_sync(e->f2t, e->f2p)) << "order " << o << " row " << r;
        }
    }
}

TEST_F(ContentMusic, PlaysTwoToThreeMinutesWithSoundThroughoutAndAnEnding)
{
    const Played p = play();
    EXPECT_GE(p.seconds, 120.0);
    EXPECT_LE(p.seconds, 180.0);
    EXPECT_NEAR(p.totalTimeMs / 1000.0, p.seconds, 0.5);

    // Every order sounds; none is left silent by a composing slip.
    for (size_t o = 0; o < p.orderRms.size(); o++)
        EXPECT_GT(p.orderRms[o], 0.02) << "order " << o;

    // Orders last a sensible time for the pictures they carry.
    for (size_t o = 1; o < p.orderStart.size(); o++) {
        const double length = p.orderStart[o] - p.orderStart[o - 1];
        EXPECT_GE(length, 5.0) << "order " << o - 1;
        EXPECT_LE(length, 9.0) << "order " << o - 1;
    }

    // The end picture is up for a few seconds before the music stops, and
    // the music dies away rather than being cut off.
    const double endPart = p.orderStart[PART_ORDERS[9]];
    EXPECT_GE(p.seconds - endPart, 4.0);
    const double loudest = *std::max_element(p.orderRms.begin(), p.orderRms.end());
    EXPECT_LT(p.finalRms, loudest * 0.05);
}

TEST_F(ContentMusic, RenderingIsDeterministic)
{
    uint8_t* again = nullptr;
    uint32_t againSize = 0;
    ASSERT_EQ(content_music_render(&again, &againSize), 1);
    ASSERT_EQ(againSize, size);
    EXPECT_EQ(memcmp(again, data, size), 0);
    free(again);
}

// Power of one frequency in a Hann-windowed signal (Goertzel).
double power_at(const std::vector<double>& signal, double rate, double frequency)
{
    const double w = 2 * M_PI * frequency / rate;
    const double c = 2 * cos(w);
    double s1 = 0, s2 = 0;
    const size_t n = signal.size();
    for (size_t i = 0; i < n; i++) {
        const double hann = 0.5 - 0.5 * cos(2 * M_PI * i / (n - 1));
        const double s0 = signal[i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

struct PitchCase {
    const char* name;
    void (*make)(SynthSound*);
    int octave, semitone;  // the XM note played
    double hertz;          // what that note must sound as
};

// Plays one note of a synthesised instrument through libxmp and returns
// `seconds` of mono output from the note's start.
std::vector<double> play_note(const PitchCase& c, double seconds, double rate)
{
    SynthSound sound = {};
    c.make(&sound);
    XmInstrument instrument = {};
    instrument.sample.data = sound.data;
    instrument.sample.length = sound.length;
    instrument.sample.loopStart = sound.loopStart;
    instrument.sample.loopLength = sound.loopLength;
    instrument.sample.loopType = sound.loopLength ? XM_LOOP_FORWARD : XM_LOOP_NONE;
    instrument.sample.volume = 64;
    instrument.sample.panning = 128;
    synth_tuning(sound.rateAtC4, &instrument.sample.relativeNote, &instrument.sample.finetune);
    XmEvent events[64 * 2] = {};
    events[0].note = XM_NOTE(c.octave, c.semitone);
    events[0].instrument = 1;
    XmPattern pattern = {64, events};
    XmModule module = {};
    module.channelCount = 2;
    module.speed = 6;
    module.bpm = 125;
    module.linearFrequencies = 1;
    module.orderCount = 1;
    module.patternCount = 1;
    module.patterns = &pattern;
    module.instrumentCount = 1;
    module.instruments = &instrument;
    uint8_t* file = nullptr;
    uint32_t fileSize = 0;
    std::vector<double> out;
    EXPECT_EQ(xm_write(&module, &file, &fileSize), 1);
    xmp_context ctx = xmp_create_context();
    EXPECT_EQ(xmp_load_module_from_memory(ctx, file, fileSize), 0);
    xmp_start_player(ctx, (int)rate, XMP_FORMAT_MONO);
    xmp_frame_info frame;
    while (out.size() < (size_t)(seconds * rate) && xmp_play_frame(ctx) == 0) {
        xmp_get_frame_info(ctx, &frame);
        const int16_t* samples = (const int16_t*)frame.buffer;
        for (int i = 0; i < frame.buffer_size / 2; i++)
            out.push_back(samples[i] / 32768.0);
    }
    out.resize((size_t)(seconds * rate));
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    free(file);
    synth_free(&sound);
    return out;
}

TEST(ContentSynth, NotesSoundAtTheirPitch)
{
    const PitchCase cases[] = {
        {"bass A-2", synth_bass, 2, 9, 110.0},
        {"pad C-4", synth_pad, 4, 0, 261.626},
        {"lead A-4", synth_lead, 4, 9, 440.0},
        {"pluck E-5", synth_pluck, 5, 4, 659.255},
    };
    const double rate = 44100;
    for (const PitchCase& c : cases) {
        const std::vector<double> signal = play_note(c, 0.6, rate);
        const double on = power_at(signal, rate, c.hertz);
        // A quarter tone either side must hold far less: the note is neither
        // sharp nor flat by anything an ear would notice.
        const double sharp = power_at(signal, rate, c.hertz * pow(2.0, 0.5 / 12));
        const double flat = power_at(signal, rate, c.hertz * pow(2.0, -0.5 / 12));
        EXPECT_GT(on, 10 * sharp) << c.name;
        EXPECT_GT(on, 10 * flat) << c.name;
        // And it is the fundamental, not an octave error.
        EXPECT_GT(on, power_at(signal, rate, c.hertz / 2)) << c.name;
    }
}

TEST(ContentSynth, DrumsAreShortOneShotsThatEndInSilence)
{
    struct Drum {
        const char* name;
        SynthSound sound;
    } drums[4] = {{"kick", {}}, {"snare", {}}, {"hat", {}}, {"crash", {}}};
    synth_kick(&drums[0].sound);
    synth_snare(&drums[1].sound);
    synth_hat(&drums[2].sound, 0.07);
    synth_crash(&drums[3].sound);
    for (Drum& d : drums) {
        const SynthSound& s = d.sound;
        EXPECT_EQ(s.loopLength, 0u) << d.name;
        EXPECT_LE(s.length / s.rateAtC4, 1.5) << d.name;
        int peak = 0;
        for (uint32_t i = 0; i < s.length; i++)
            peak = abs(s.data[i]) > peak ? abs(s.data[i]) : peak;
        EXPECT_GT(peak, 16000) << d.name;
        EXPECT_LT(abs(s.data[s.length - 1]), 64) << d.name;
        synth_free(&d.sound);
    }
}

}  // namespace
