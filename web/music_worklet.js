// The show's music in the browser: libopenmpt (from the npm package chiptune3)
// renders the XM module, and this file notes where every row starts, in frames
// from the start of playback, with its order, row and sync effects.
//
// Loaded twice from the same source: as the AudioWorklet module (the processor
// at the end registers itself there) and on the page's main thread, where
// music.js uses MusicTrack directly to check a module and to render offline.
// Both load the engine through the one import below, which music.js points at
// the engine it has already fetched.
import createEngine from './libopenmpt.worklet.js';

export { createEngine };

// openmpt_module_get_pattern_row_channel_command: which part of a cell.
const COMMAND_EFFECT = 3;
const COMMAND_PARAMETER = 5;
// The library's own number for the MOD/XM extended command (Exy).
const EFFECT_EXTENDED = 19;
const SYNC_COMMAND = 0x8;
const DELAY_COMMAND = 0xE;
// openmpt_module_set_render_param.
const RENDER_STEREOSEPARATION_PERCENT = 2;
const RENDER_INTERPOLATIONFILTER_LENGTH = 3;
// Stereo separation and filter of the native player's mixer (libxmp's default
// mix and its nearest or linear interpolation).
const STEREO_SEPARATION = 70;
const FILTER_NEAREST = 1;
const FILTER_LINEAR = 2;

const XM_MAGIC = 'Extended Module: ';
const XM_EFFECT_EXTENDED = 0x0E;

// One read of the engine never exceeds this; longer requests are split.
const READ_FRAMES = 1024;

function writeCString(engine, text) {
    const pointer = engine._malloc(text.length + 1);
    for (let i = 0; i < text.length; i++)
        engine.HEAPU8[pointer + i] = text.charCodeAt(i) & 0x7F;
    engine.HEAPU8[pointer + text.length] = 0;
    return pointer;
}

function setControl(engine, module, key, value) {
    const keyPointer = writeCString(engine, key);
    const valuePointer = writeCString(engine, value);
    const ok = engine._openmpt_module_ctl_set(module, keyPointer, valuePointer);
    engine._free(keyPointer);
    engine._free(valuePointer);
    return ok === 1;
}

function createModule(engine, bytes) {
    const pointer = engine._malloc(Math.max(bytes.length, 1));
    if (!pointer)
        return 0;
    engine.HEAPU8.set(bytes, pointer);
    // No log or error callbacks: a bad file simply gives no module.
    const module = engine._openmpt_module_create_from_memory(pointer, bytes.length, 0, 0, 0);
    engine._free(pointer);
    return module;
}

export function isXm(bytes) {
    if (bytes.length < XM_MAGIC.length)
        return false;
    for (let i = 0; i < XM_MAGIC.length; i++) {
        if (bytes[i] !== XM_MAGIC.charCodeAt(i))
            return false;
    }
    return true;
}

// What the player needs of each row, read through the library's pattern
// commands: cells[pattern][row] is null or { syncs, delay } with the x of each
// sync effect on the row, by channel, and the row's pattern delay (EEx);
// count is the number of sync effects in all patterns.
export function readRowTable(engine, module) {
    const patterns = engine._openmpt_module_get_num_patterns(module);
    const channels = engine._openmpt_module_get_num_channels(module);
    const cells = [];
    let count = 0;
    for (let p = 0; p < patterns; p++) {
        const rowCount = engine._openmpt_module_get_pattern_num_rows(module, p);
        const patternRows = [];
        for (let r = 0; r < rowCount; r++) {
            let found = null;
            for (let c = 0; c < channels; c++) {
                const effect = engine._openmpt_module_get_pattern_row_channel_command(module, p, r, c, COMMAND_EFFECT);
                if (effect !== EFFECT_EXTENDED)
                    continue;
                const param = engine._openmpt_module_get_pattern_row_channel_command(module, p, r, c, COMMAND_PARAMETER);
                found = found || { syncs: [], delay: 0 };
                if ((param >> 4) === SYNC_COMMAND) {
                    found.syncs.push(param & 0x0F);
                    count++;
                } else if ((param >> 4) === DELAY_COMMAND) {
                    found.delay = param & 0x0F;
                }
            }
            patternRows.push(found);
        }
        cells.push(patternRows);
    }
    return { cells, count };
}

// A copy of an XM file with every E8x effect cleared, so that the engine
// (which would take E8x for a panning command) plays nothing for them, as the
// native player does. Patterns are walked as the format packs them; a cell's
// effect bytes are cleared in place, so the file keeps its layout. Returns
// { bytes, cleared }, or null when the pattern data runs past the file.
export function clearSyncEffects(source) {
    const bytes = new Uint8Array(source);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.length < 80)
        return null;
    const headerSize = view.getUint32(60, true);
    const channels = view.getUint16(68, true);
    const patterns = view.getUint16(70, true);
    let at = 60 + headerSize;
    let cleared = 0;
    for (let p = 0; p < patterns; p++) {
        if (at + 9 > bytes.length)
            return null;
        const patternHeader = view.getUint32(at, true);
        const rows = view.getUint16(at + 5, true);
        const packedSize = view.getUint16(at + 7, true);
        let cell = at + patternHeader;
        const end = cell + packedSize;
        if (end > bytes.length)
            return null;
        // An empty pattern stores no data at all.
        for (let n = 0; packedSize > 0 && n < rows * channels; n++) {
            if (cell >= end)
                return null;
            const first = bytes[cell];
            let fields = 0x1F;
            if (first & 0x80) {
                fields = first & 0x1F;
                cell++;
            }
            let effectAt = -1;
            let paramAt = -1;
            for (let bit = 0; bit < 5; bit++) {
                if (!(fields & (1 << bit)))
                    continue;
                if (bit === 3)
                    effectAt = cell;
                if (bit === 4)
                    paramAt = cell;
                cell++;
            }
            if (cell > end)
                return null;
            if (effectAt >= 0 && paramAt >= 0 && bytes[effectAt] === XM_EFFECT_EXTENDED &&
                (bytes[paramAt] >> 4) === SYNC_COMMAND) {
                bytes[effectAt] = 0;
                bytes[paramAt] = 0;
                cleared++;
            }
        }
        at = end;
    }
    return { bytes, cleared };
}

// Frames of one tick at the given tempo: FastTracker's 2.5 / BPM seconds,
// rounded down to whole frames as both the engine and the native mixer do.
export function tickFrames(rate, tempo) {
    return Math.max(1, Math.floor(rate * 2.5 / Math.max(tempo, 1)));
}

// One loaded module and its playback. rows collects a record for every row
// started since it was last emptied: { frame, order, row, speed, tickFrames,
// syncs } with frame counted from the start of playback and syncs the x of
// each sync effect on the row (empty when it has none).
export class MusicTrack {
    // The engine's module for the bytes, or null when they are no XM module,
    // the library refuses them, or their sync effects cannot be taken out.
    static create(engine, bytes, rate, interpolate) {
        if (!isXm(bytes))
            return null;
        const marked = createModule(engine, bytes);
        if (!marked)
            return null;
        const table = readRowTable(engine, marked);
        const info = {
            orderCount: engine._openmpt_module_get_num_orders(marked),
            channelCount: engine._openmpt_module_get_num_channels(marked),
            instrumentCount: engine._openmpt_module_get_num_instruments(marked),
            syncEffectCount: table.count,
            orderRows: [],
        };
        for (let o = 0; o < info.orderCount; o++) {
            const pattern = engine._openmpt_module_get_order_pattern(marked, o);
            info.orderRows.push(pattern >= 0 ? engine._openmpt_module_get_pattern_num_rows(marked, pattern) : 0);
        }
        engine._openmpt_module_destroy(marked);
        const plain = clearSyncEffects(bytes);
        if (!plain || plain.cleared !== table.count)
            return null;
        return new MusicTrack(engine, plain.bytes, rate, interpolate, table, info);
    }

    constructor(engine, playBytes, rate, interpolate, table, info) {
        this.engine = engine;
        this.playBytes = playBytes;
        this.rate = rate;
        this.interpolate = interpolate;
        this.syncRows = table.cells;
        this.info = info;
        this.module = 0;
        this.left = engine._malloc(READ_FRAMES * 4);
        this.right = engine._malloc(READ_FRAMES * 4);
        this.rows = [];
        this.playing = false;
        this.ended = false;
        this.frame = 0;
        this.endFrame = 0;
    }

    // Starts from order and row, with every channel reset (a fresh module).
    // false when there is no such order or row, or the engine fails.
    play(order, row) {
        this.stop();
        if (order >= this.info.orderCount || row >= this.info.orderRows[order])
            return false;
        const engine = this.engine;
        const module = createModule(engine, this.playBytes);
        if (!module)
            return false;
        // Once: the end is the last row or the first jump back, and there the
        // sound stops (no fade-out), as natively.
        engine._openmpt_module_set_repeat_count(module, 0);
        setControl(engine, module, 'play.at_end', 'stop');
        engine._openmpt_module_set_render_param(module, RENDER_STEREOSEPARATION_PERCENT, STEREO_SEPARATION);
        engine._openmpt_module_set_render_param(module, RENDER_INTERPOLATIONFILTER_LENGTH,
            this.interpolate ? FILTER_LINEAR : FILTER_NEAREST);
        if (order > 0 || row > 0)
            engine._openmpt_module_set_position_order_row(module, order, row);
        this.module = module;
        this.playing = true;
        this.ended = false;
        this.frame = 0;
        this.endFrame = 0;
        this.rows = [];
        this.rowKey = -1;
        this.rowTick = 0;
        this.rowTicks = 0;
        this.tickStart = 0;
        this.tickLength = 0;
        this.missedTicks = 0;
        this.carry = false;
        this.carryLeft = 0;
        this.carryRight = 0;
        this.readAhead();
        return true;
    }

    stop() {
        if (this.module)
            this.engine._openmpt_module_destroy(this.module);
        this.module = 0;
        this.playing = false;
    }

    free() {
        this.stop();
        this.engine._free(this.left);
        this.engine._free(this.right);
        this.left = this.right = 0;
    }

    // Reads up to count frames (at most READ_FRAMES) into the engine buffers.
    read(count) {
        const got = this.engine._openmpt_module_read_float_stereo(this.module, this.rate, count, this.left, this.right);
        if (got < count) {
            this.ended = true;
            this.endFrame = this.frame + got;
            this.stop();
        }
        return got;
    }

    // The engine works a tick at a time and reports the row of the tick
    // holding the last frame read. Reads therefore stop at every tick's end,
    // and a read of one frame then starts the next tick, so every tick's
    // first frame, and with it each row's, is known exactly.
    noteTick(from) {
        const engine = this.engine;
        const order = engine._openmpt_module_get_current_order(this.module);
        const row = engine._openmpt_module_get_current_row(this.module);
        const key = order * 65536 + row;
        const speed = Math.max(1, engine._openmpt_module_get_current_speed(this.module));
        this.tickStart = from;
        this.tickLength = tickFrames(this.rate, engine._openmpt_module_get_current_tempo(this.module));
        // The same order and row go on through a pattern delay's ticks; after
        // all of them they start anew (a loop or jump to the row itself).
        if (key === this.rowKey && this.rowTick + 1 < this.rowTicks) {
            this.rowTick++;
            return;
        }
        const pattern = engine._openmpt_module_get_current_pattern(this.module);
        const patternRows = this.syncRows[pattern];
        const cell = patternRows && row < patternRows.length ? patternRows[row] : null;
        this.rowKey = key;
        this.rowTick = 0;
        this.rowTicks = speed * (1 + (cell ? cell.delay : 0));
        this.rows.push({ frame: from, order, row, speed, tickFrames: this.tickLength,
            syncs: cell ? cell.syncs.slice() : [] });
    }

    // After a read inside a tick the row cannot have changed; if it did, the
    // tick was shorter than its tempo says. The row is then taken to start
    // where the read began, and counted, so a test can tell.
    checkRow(from) {
        const engine = this.engine;
        const key = engine._openmpt_module_get_current_order(this.module) * 65536 +
            engine._openmpt_module_get_current_row(this.module);
        if (key === this.rowKey)
            return;
        this.missedTicks++;
        this.rowTick = this.rowTicks;
        this.noteTick(from);
    }

    // Renders frames into left[offset..] and right[offset..] (Float32Arrays);
    // silence after the end. Returns the frames of music written.
    render(left, right, offset, frames) {
        let done = 0;
        if (this.carry && frames > 0) {
            left[offset] = this.carryLeft;
            right[offset] = this.carryRight;
            this.carry = false;
            done = 1;
        }
        while (done < frames && this.playing) {
            const from = this.frame;
            const startsTick = from === this.tickStart + this.tickLength;
            const count = startsTick ? 1 : Math.min(frames - done, READ_FRAMES, this.tickStart + this.tickLength - from);
            const got = this.readInto(from, startsTick, count, left, right, offset + done);
            done += got;
        }
        if (done === frames)
            this.readAhead();
        left.fill(0, offset + done, offset + frames);
        right.fill(0, offset + done, offset + frames);
        return done;
    }

    // A row starting right after the frames handed out is to be known now
    // (its syncs are heard with its first frame): at a tick's end the next
    // tick's first frame is read ahead and kept for the next render.
    readAhead() {
        if (!this.playing || this.carry || this.frame !== this.tickStart + this.tickLength)
            return;
        if (this.readInto(this.frame, true, 1, null, null, 0) === 1) {
            this.carry = true;
            this.carryLeft = this.engine.HEAPF32[this.left >> 2];
            this.carryRight = this.engine.HEAPF32[this.right >> 2];
        }
    }

    // Reads count frames that begin at frame from (a tick's first when
    // startsTick) and copies them to left[at..] and right[at..] when given.
    readInto(from, startsTick, count, left, right, at) {
        const got = this.read(count);
        if (got > 0) {
            const heap = this.engine.HEAPF32;
            if (left) {
                left.set(heap.subarray(this.left >> 2, (this.left >> 2) + got), at);
                right.set(heap.subarray(this.right >> 2, (this.right >> 2) + got), at);
            }
            this.frame += got;
            if (this.module && startsTick)
                this.noteTick(from);
            else if (this.module)
                this.checkRow(from);
        }
        return got;
    }
}

// The AudioWorklet side. Messages in, handled in the order sent:
//   { type: 'load', bytes, interpolate }   the module (an ArrayBuffer)
//   { type: 'play', order, row, playId }
//   { type: 'stop' }, { type: 'free' }, { type: 'close' } (for good)
// Messages out:
//   { type: 'loaded', ok }                  after a load
//   { type: 'error', message }              when handling a message failed
//   { type: 'rendered', playId, contextStart, frame, rows, ended, endFrame }
//     after every render quantum while a play runs: contextStart is the
//     context's frame (currentFrame) where the play's frame 0 went out, frame
//     the play's frames rendered so far, rows those started since the last
//     report (MusicTrack's records), endFrame where the music ended.
export const PROCESSOR_NAME = 'plenivar-music';

if (typeof registerProcessor === 'function' && typeof AudioWorkletProcessor === 'function') {
    const enginePromise = createEngine();

    class PlenivarMusicProcessor extends AudioWorkletProcessor {
        constructor() {
            super();
            this.track = null;
            this.playId = 0;
            this.playing = false;
            this.contextStart = -1;
            this.frame = 0;
            this.closed = false;
            this.pending = Promise.resolve();
            // In the order sent; a failure is reported and the next message
            // still handled.
            this.port.onmessage = (event) => {
                this.pending = this.pending.then(() => this.receive(event.data)).catch((error) => {
                    this.release();
                    this.port.postMessage({ type: 'error', message: String(error && error.message || error) });
                });
            };
        }

        async receive(message) {
            if (message.type === 'load') {
                const engine = await enginePromise;
                this.release();
                this.track = MusicTrack.create(engine, new Uint8Array(message.bytes), sampleRate, !!message.interpolate);
                this.port.postMessage({ type: 'loaded', ok: !!this.track });
            } else if (message.type === 'play') {
                this.playing = !!this.track && this.track.play(message.order, message.row);
                this.playId = message.playId;
                this.contextStart = -1;
                this.frame = 0;
            } else if (message.type === 'stop') {
                if (this.track)
                    this.track.stop();
                this.playing = false;
            } else if (message.type === 'free') {
                this.release();
            } else if (message.type === 'close') {
                this.release();
                this.closed = true;
            }
        }

        release() {
            if (this.track)
                this.track.free();
            this.track = null;
            this.playing = false;
        }

        // Returns false once closed, so the browser may let the node go.
        process(inputs, outputs) {
            const output = outputs[0];
            if (!this.playing || !output || output.length === 0)
                return !this.closed;
            const left = output[0];
            const right = output.length > 1 ? output[1] : new Float32Array(left.length);
            if (this.contextStart < 0)
                this.contextStart = currentFrame;
            this.track.render(left, right, 0, left.length);
            this.frame += left.length;
            const track = this.track;
            this.port.postMessage({ type: 'rendered', playId: this.playId, contextStart: this.contextStart,
                frame: this.frame, rows: track.rows, ended: track.ended, endFrame: track.endFrame });
            track.rows = [];
            // Once the end is out, nothing more to say until the next play.
            if (track.ended)
                this.playing = false;
            return true;
        }
    }

    registerProcessor(PROCESSOR_NAME, PlenivarMusicProcessor);
}
