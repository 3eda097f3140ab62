/*
 * Serializes an XmModule into FastTracker 2 XM bytes. xm_write checks the whole module with
 * module_valid first. It then appends the header, every pattern and every instrument to one
 * XmBuffer, in the order the file lays them out. Appends never report errors one by one: a failed
 * allocation sets buffer.failed, later appends do nothing, and xm_write checks the flag once at
 * the end. The only early exit while writing is a pattern whose packed data would not fit its
 * 16-bit size field.
 */
#include "tools/xm/xm_writer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    // 4 for this field, plus eight 16-bit fields (16 bytes), plus 256 order bytes, gives 276.
    XM_HEADER_SIZE = 276,             // counted from the header-size field itself
    XM_PATTERN_HEADER_SIZE = 9,
    // 29 bytes for name, type and count, then the sample header size 4, the note map 96, two
    // 48-byte envelopes and 38 bytes of counts, flags, vibrato, fadeout and padding. That totals
    // 263.
    XM_INSTRUMENT_HEADER_SIZE = 263,  // with sample, as FT2 writes it
    XM_INSTRUMENT_HEADER_EMPTY = 29,  // name, type and sample count only
    // 12 bytes for the three lengths, six single bytes and 22 bytes for the name.
    XM_SAMPLE_HEADER_SIZE = 40,
    XM_SAMPLE_16BIT = 0x10,
};

// A growing byte buffer; 'failed' sticks once an allocation fails so the
// writer can append without checking every call.
struct XmBuffer {
    uint8_t* data;
    uint32_t size;
    uint32_t capacity;
    int failed;
};

// Capacity starts at 4096 and doubles until the request fits. At size 4000 and capacity 4096, an
// extra 200 needs 4200, so capacity grows to 8192. Anything past 32 bits fails, because size and
// capacity are uint32_t. The existing data is kept on failure.
static void buffer_reserve(XmBuffer* buffer, uint32_t extra)
{
    if (buffer->failed)
        return;
    uint64_t need = (uint64_t)buffer->size + extra;
    if (need <= buffer->capacity)
        return;
    uint64_t capacity = buffer->capacity ? buffer->capacity : 4096;
    while (capacity < need)
        capacity *= 2;
    if (capacity > 0xFFFFFFFFu) {
        buffer->failed = 1;
        return;
    }
    // With null data and zero capacity, realloc behaves as malloc.
    uint8_t* grown = (uint8_t*)realloc(buffer->data, (size_t)capacity);
    if (!grown) {
        buffer->failed = 1;
        return;
    }
    buffer->data = grown;
    buffer->capacity = (uint32_t)capacity;
}

static void put_bytes(XmBuffer* buffer, const void* bytes, uint32_t count)
{
    buffer_reserve(buffer, count);
    // Returning before memcpy when count is 0 lets callers pass a null pointer with no bytes, as
    // put_text does for a null text.
    if (buffer->failed || count == 0)
        return;
    memcpy(buffer->data + buffer->size, bytes, count);
    buffer->size += count;
}

static void put_u8(XmBuffer* buffer, uint8_t value) { put_bytes(buffer, &value, 1); }

static void put_u16(XmBuffer* buffer, uint16_t value)
{
    uint8_t bytes[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    put_bytes(buffer, bytes, 2);
}

static void put_u32(XmBuffer* buffer, uint32_t value)
{
    uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    put_bytes(buffer, bytes, 4);
}

static void put_zeros(XmBuffer* buffer, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        put_u8(buffer, 0);
}

// Fixed-width text field, zero padded; a longer text is cut.
static void put_text(XmBuffer* buffer, const char* text, uint32_t width)
{
    // strnlen never reads past width, so a field filled to full width with no terminator is fine,
    // and width - length cannot underflow.
    uint32_t length = text ? (uint32_t)strnlen(text, width) : 0;
    put_bytes(buffer, text, length);
    put_zeros(buffer, width - length);
}

// offset must lie within bytes already written. After a failure data may be null, hence the check.
static void patch_u16(XmBuffer* buffer, uint32_t offset, uint16_t value)
{
    if (buffer->failed)
        return;
    buffer->data[offset] = (uint8_t)value;
    buffer->data[offset + 1] = (uint8_t)(value >> 8);
}

// Notes run from 0 to 97. Instrument 0 means none, so the instrument count itself is the highest
// allowed number.
static int event_valid(const XmEvent* event, uint16_t instrumentCount)
{
    if (event->note > XM_NOTE_OFF)
        return 0;
    return event->instrument <= instrumentCount;
}

static int sample_valid(const XmSample* sample)
{
    // A sample-less instrument needs only a zero loop length; its other sample fields are never
    // written.
    if (sample->length == 0)
        return sample->loopLength == 0;
    // Half of 0x7FFFFFFF keeps length * 2, the byte count written later, within 32 bits.
    if (!sample->data || sample->length > 0x7FFFFFFFu / 2)
        return 0;
    if (sample->volume > 64 || sample->loopType > XM_LOOP_PINGPONG)
        return 0;
    if (sample->loopType != XM_LOOP_NONE) {
        // The check subtracts rather than adds, so start plus length cannot overflow. With length
        // 100 and start 90, a loop of 10 passes and 11 fails. A sample with XM_LOOP_NONE skips
        // these checks, and its loop fields are dropped on write.
        if (sample->loopLength == 0 || sample->loopStart >= sample->length)
            return 0;
        if (sample->loopLength > sample->length - sample->loopStart)
            return 0;
    }
    return 1;
}

static int instrument_valid(const XmInstrument* instrument)
{
    if (!sample_valid(&instrument->sample))
        return 0;
    if (instrument->volumePointCount > XM_MAX_ENVELOPE_POINTS || instrument->fadeout > 0xFFF)
        return 0;
    // Only an active envelope is checked point by point. Ticks must rise strictly, values stay at
    // most 64, and the sustain and loop indices must name existing points, with the loop start not
    // after the loop end.
    if (instrument->volumeFlags & XM_ENVELOPE_ON) {
        if (instrument->volumePointCount == 0)
            return 0;
        for (int i = 0; i < instrument->volumePointCount; i++) {
            if (instrument->volumePoints[i].value > 64)
                return 0;
            if (i > 0 && instrument->volumePoints[i].tick <= instrument->volumePoints[i - 1].tick)
                return 0;
        }
        if (instrument->volumeSustain >= instrument->volumePointCount ||
            instrument->volumeLoopEnd >= instrument->volumePointCount ||
            instrument->volumeLoopStart > instrument->volumeLoopEnd)
            return 0;
    }
    return 1;
}

static int module_valid(const XmModule* module)
{
    if (module->channelCount < 1 || module->channelCount > XM_MAX_CHANNELS)
        return 0;
    if (module->speed < 1 || module->speed > 31 || module->bpm < 32 || module->bpm > 255)
        return 0;
    if (module->orderCount < 1 || module->orderCount > XM_MAX_ORDERS)
        return 0;
    if (module->restartPosition >= module->orderCount)
        return 0;
    // Patterns must exist, and each of the orderCount entries of orders below must name one of
    // them.
    if (module->patternCount < 1 || module->patternCount > XM_MAX_PATTERNS || !module->patterns)
        return 0;
    if (module->instrumentCount > XM_MAX_INSTRUMENTS || (module->instrumentCount && !module->instruments))
        return 0;
    for (int i = 0; i < module->orderCount; i++)
        if (module->orders[i] >= module->patternCount)
            return 0;
    for (int p = 0; p < module->patternCount; p++) {
        const XmPattern* pattern = &module->patterns[p];
        if (pattern->rows < 1 || pattern->rows > XM_MAX_ROWS || !pattern->events)
            return 0;
        // Each pattern holds rows × channelCount events; 64 rows of 4 channels is 256 events, the
        // same count write_pattern emits.
        uint32_t count = (uint32_t)pattern->rows * module->channelCount;
        for (uint32_t e = 0; e < count; e++)
            if (!event_valid(&pattern->events[e], module->instrumentCount))
                return 0;
    }
    for (int i = 0; i < module->instrumentCount; i++)
        if (!instrument_valid(&module->instruments[i]))
            return 0;
    return 1;
}

static void write_header(XmBuffer* buffer, const XmModule* module)
{
    // Fixed text, name, separator, tracker name and version come first, so the size field lands at
    // offset 60, the point the 276 is counted from.
    put_bytes(buffer, "Extended Module: ", 17);
    put_text(buffer, module->name, 20);
    put_u8(buffer, 0x1A);
    put_text(buffer, "plenivar xm writer", 20);
    put_u16(buffer, 0x0104);
    put_u32(buffer, XM_HEADER_SIZE);
    put_u16(buffer, module->orderCount);
    put_u16(buffer, module->restartPosition);
    put_u16(buffer, module->channelCount);
    put_u16(buffer, module->patternCount);
    put_u16(buffer, module->instrumentCount);
    // Any nonzero linearFrequencies is written as 1.
    put_u16(buffer, module->linearFrequencies ? 1 : 0);
    put_u16(buffer, module->speed);
    put_u16(buffer, module->bpm);
    // Entries past the song length are left zero whatever the caller's array holds.
    put_bytes(buffer, module->orders, module->orderCount);
    put_zeros(buffer, XM_MAX_ORDERS - module->orderCount);
}

// Packs one event: a lone note byte is cheaper than a flag byte when all five
// fields are present, otherwise a flag byte names the fields that follow.
static void write_event(XmBuffer* buffer, const XmEvent* event)
{
    // Notes never exceed 97, which is below 0x80, so a reader can tell a raw note byte from a flag
    // byte by its top bit. Writing five raw bytes relies on XmEvent holding its five uint8_t
    // fields in file order.
    if (event->note && event->instrument && event->volume && event->effect && event->param) {
        put_bytes(buffer, event, 5);
        return;
    }
    // An empty event becomes the single byte 0x80. Note 49 with instrument 1 gives the bytes 0x83,
    // 49, 1.
    uint8_t flags = 0x80;
    if (event->note) flags |= 0x01;
    if (event->instrument) flags |= 0x02;
    if (event->volume) flags |= 0x04;
    if (event->effect) flags |= 0x08;
    if (event->param) flags |= 0x10;
    put_u8(buffer, flags);
    if (event->note) put_u8(buffer, event->note);
    if (event->instrument) put_u8(buffer, event->instrument);
    if (event->volume) put_u8(buffer, event->volume);
    if (event->effect) put_u8(buffer, event->effect);
    if (event->param) put_u8(buffer, event->param);
}

static int write_pattern(XmBuffer* buffer, const XmPattern* pattern, uint16_t channelCount)
{
    // The 9 counts the size field, packing type, row count and packed size: 4 + 1 + 2 + 2.
    put_u32(buffer, XM_PATTERN_HEADER_SIZE);
    put_u8(buffer, 0);
    put_u16(buffer, pattern->rows);
    // Placeholder for the packed size, patched once the events are written.
    uint32_t sizeOffset = buffer->size;
    put_u16(buffer, 0);
    uint32_t start = buffer->size;
    // Always write the packed rows, even for an empty pattern: a packed size of
    // 0 means "64 empty rows" to some players whatever the row count says.
    uint32_t count = (uint32_t)pattern->rows * channelCount;
    for (uint32_t e = 0; e < count; e++)
        write_event(buffer, &pattern->events[e]);
    uint32_t packed = buffer->size - start;
    // The packed size must fit its 16-bit field; returning 0 here ends the whole write.
    if (packed > 0xFFFF)
        return 0;
    patch_u16(buffer, sizeOffset, (uint16_t)packed);
    return 1;
}

// Always writes all 12 points, 48 bytes, and pads the unused ones with zeros so the instrument
// header keeps its fixed size.
static void write_envelope(XmBuffer* buffer, const XmEnvelopePoint* points, int count)
{
    for (int i = 0; i < XM_MAX_ENVELOPE_POINTS; i++) {
        put_u16(buffer, i < count ? points[i].tick : 0);
        put_u16(buffer, i < count ? points[i].value : 0);
    }
}

static void write_instrument(XmBuffer* buffer, const XmInstrument* instrument)
{
    const XmSample* sample = &instrument->sample;
    int hasSample = sample->length > 0;
    // The size chosen here must match what follows: 29 for the name, type and count alone, 263
    // when the sample section is written.
    put_u32(buffer, hasSample ? XM_INSTRUMENT_HEADER_SIZE : XM_INSTRUMENT_HEADER_EMPTY);
    put_text(buffer, instrument->name, 22);
    put_u8(buffer, 0);
    put_u16(buffer, hasSample ? 1 : 0);
    if (!hasSample)
        return;

    put_u32(buffer, XM_SAMPLE_HEADER_SIZE);
    put_zeros(buffer, 96);  // every note plays sample 0
    // With the envelope off, no points count and the type byte below is 0, even if points were
    // filled in.
    int points = (instrument->volumeFlags & XM_ENVELOPE_ON) ? instrument->volumePointCount : 0;
    write_envelope(buffer, instrument->volumePoints, points);
    // The panning envelope is always written empty.
    write_envelope(buffer, nullptr, 0);
    put_u8(buffer, (uint8_t)points);
    put_u8(buffer, 0);
    put_u8(buffer, instrument->volumeSustain);
    put_u8(buffer, instrument->volumeLoopStart);
    put_u8(buffer, instrument->volumeLoopEnd);
    put_zeros(buffer, 3);  // panning sustain, loop start, loop end
    // Keeps only the on, sustain and loop bits.
    put_u8(buffer, points ? (uint8_t)(instrument->volumeFlags & 7) : 0);
    put_u8(buffer, 0);     // panning envelope off
    put_zeros(buffer, 4);  // auto-vibrato type, sweep, depth, rate
    put_u16(buffer, instrument->fadeout);
    put_zeros(buffer, 22);

    // Sample header: lengths are in bytes for 16-bit data.
    uint32_t loopStart = 0, loopLength = 0;
    if (sample->loopType != XM_LOOP_NONE) {
        loopStart = sample->loopStart * 2;
        loopLength = sample->loopLength * 2;
    }
    put_u32(buffer, sample->length * 2);
    put_u32(buffer, loopStart);
    put_u32(buffer, loopLength);
    put_u8(buffer, sample->volume);
    put_u8(buffer, (uint8_t)sample->finetune);
    // The 16-bit flag, with the loop type in the low bits.
    put_u8(buffer, (uint8_t)(XM_SAMPLE_16BIT | sample->loopType));
    put_u8(buffer, sample->panning);
    put_u8(buffer, (uint8_t)sample->relativeNote);
    put_u8(buffer, 0);  // delta coding
    put_text(buffer, sample->name, 22);

    // Reserving the whole sample at once avoids repeated growth inside the loop.
    buffer_reserve(buffer, sample->length * 2);
    int16_t previous = 0;
    for (uint32_t i = 0; i < sample->length; i++) {
        // Each value is stored as its difference from the previous one, wrapping modulo 65536, and
        // the first difference is taken from 0. The values 100, 90 and -5 become 100, 0xFFF6 and
        // 0xFF9F.
        uint16_t delta = (uint16_t)((uint16_t)sample->data[i] - (uint16_t)previous);
        put_u16(buffer, delta);
        previous = sample->data[i];
    }
}

int xm_write(const XmModule* module, uint8_t** outData, uint32_t* outSize)
{
    // Without both outputs there is nowhere to report to, so nothing is touched.
    if (!outData || !outSize)
        return 0;
    *outData = nullptr;
    *outSize = 0;
    if (!module || !module_valid(module))
        return 0;

    // Zero-initialized: null data, no capacity, not failed.
    XmBuffer buffer = {};
    write_header(&buffer, module);
    for (int p = 0; p < module->patternCount; p++) {
        if (!write_pattern(&buffer, &module->patterns[p], module->channelCount)) {
            free(buffer.data);
            return 0;
        }
    }
    for (int i = 0; i < module->instrumentCount; i++)
        write_instrument(&buffer, &module->instruments[i]);
    // One check catches any failed allocation from the header, patterns or instruments.
    if (buffer.failed) {
        free(buffer.data);
        return 0;
    }
    *outData = buffer.data;
    *outSize = buffer.size;
    return 1;
}

int xm_write_file(const XmModule* module, const char* path)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!path || !xm_write(module, &data, &size))
        return 0;
    // A short fwrite count and an fclose error both fail. The buffer is freed on every path after
    // xm_write succeeds.
    FILE* file = fopen(path, "wb");
    int ok = file != nullptr;
    if (ok)
        ok = fwrite(data, 1, size, file) == size;
    if (file && fclose(file) != 0)
        ok = 0;
    free(data);
    return ok;
}
