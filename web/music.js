// The show's music on the page: the global PlenivarMusic, which the page
// (loading, the play click) and the module player's browser backend
// (platform/music/modplayer_web.cpp) use.
//
//   await PlenivarMusic.loadEngine((loaded, total) => ...);  // while loading
//   await PlenivarMusic.startAudio();                         // in the play click
//   ... the show runs: modplayer_init(-1, ...) plays through the AudioWorklet,
//   modplayer_init_offline renders here on the main thread.
//
// The live clock is the frame being heard now: the worklet reports the frames
// it has rendered and the context frame where the play began; the context's
// output timestamp and latencies say which of them leaves the speaker now. It
// never steps back, and never runs past what has been rendered. A sync is
// handed on once the row holding it is heard.
(function (global) {
    'use strict';

    const ENGINE_FILE = 'libopenmpt.worklet.js';
    const WORKLET_FILE = 'music_worklet.js';
    // How music_worklet.js names the engine; replaced by the fetched copy.
    const ENGINE_IMPORT = "'./libopenmpt.worklet.js'";
    const PROCESSOR_NAME = 'plenivar-music';
    const NO_POSITION = 0xFFFFFFFF;
    const MODE_NONE = 0;
    const MODE_LIVE = 1;
    const MODE_OFFLINE = 2;
    // Rows kept behind the one being heard (the rest are dropped as they pass).
    const ROWS_BEHIND = 4;

    // The position word of the native player: order in the low 16 bits, row *
    // scale plus the fraction of the row in 1/scale steps in the high 16; the
    // fraction never reaches the next row (a pattern delay holds at its last
    // step) and the high word stops at 0xFFFF.
    function positionWord(order, row, sinceRowStart, rowFrames, scale) {
        scale = Math.max(1, scale >>> 0);
        rowFrames = Math.max(1, rowFrames);
        let fraction = Math.floor(Math.max(0, sinceRowStart) * scale / rowFrames);
        if (fraction >= scale)
            fraction = scale - 1;
        const high = Math.min(row * scale + fraction, 0xFFFF);
        return ((order & 0xFFFF) | (high << 16)) >>> 0;
    }

    // The context time (seconds) being heard now, from one look at the
    // context. timestamp is getOutputTimestamp()'s answer (or null), now the
    // page's performance.now(). The timestamp says which context time left the
    // speaker at some page time; moved on by the page time since, it says
    // what leaves it now, but never later than the context has rendered less
    // its latencies (base and output) — some browsers leave the latency out of
    // one or the other. Without a usable timestamp (none yet at the start),
    // the latencies alone. Never below 0.
    function heardSeconds(sample) {
        const latency = Math.max(0, sample.baseLatency || 0) + Math.max(0, sample.outputLatency || 0);
        const rendered = Math.max(0, sample.currentTime - latency);
        const stamp = sample.timestamp;
        if (!stamp || !(stamp.performanceTime > 0) || !(stamp.contextTime > 0))
            return rendered;
        const since = Math.max(0, (sample.now - stamp.performanceTime) / 1000);
        return Math.max(0, Math.min(stamp.contextTime + since, rendered));
    }

    // What one play has rendered and which of it is heard: rows arrive as the
    // renderer reports them, heard moves on only forwards and only as far as
    // rendered, and syncs move to the ready queue as their row is heard.
    class PlayLog {
        constructor(order, row) {
            this.startOrder = order;
            this.startRow = row;
            this.rows = [];
            this.current = -1;  // index in rows of the row being heard
            this.rendered = 0;
            this.ended = false;
            this.endFrame = 0;
            this.heard = 0;
            this.ready = [];
            this.syncsTaken = 0;
            this.reports = 0;
        }

        // A renderer's report: rows started (in frame order), frames rendered
        // so far, and whether (and where) the music ended.
        add(rows, rendered, ended, endFrame) {
            for (const row of rows)
                this.rows.push(row);
            this.rendered = Math.max(this.rendered, rendered);
            if (ended && !this.ended) {
                this.ended = true;
                this.endFrame = endFrame;
            }
            this.reports++;
        }

        // Moves the clock to frame (never back, never past what is rendered)
        // and readies the syncs of every row started by then.
        advance(frame) {
            const limit = this.ended ? Math.max(this.rendered, this.endFrame) : this.rendered;
            this.heard = Math.max(this.heard, Math.min(Math.floor(frame), limit));
            while (this.current + 1 < this.rows.length && this.rows[this.current + 1].frame <= this.heard) {
                this.current++;
                const row = this.rows[this.current];
                for (const x of row.syncs)
                    this.ready.push({ order: row.order, row: row.row, x });
            }
            if (this.current > ROWS_BEHIND) {
                const drop = this.current - ROWS_BEHIND;
                this.rows.splice(0, drop);
                this.current -= drop;
            }
        }

        position(scale) {
            if (this.current < 0)
                return positionWord(this.startOrder, this.startRow, 0, 1, scale);
            const row = this.rows[this.current];
            // After the end the clock holds at the last frame of music.
            const frame = this.ended ? Math.min(this.heard, Math.max(this.endFrame - 1, row.frame)) : this.heard;
            return positionWord(row.order, row.row, frame - row.frame, row.speed * row.tickFrames, scale);
        }

        active() {
            return !(this.ended && this.heard >= this.endFrame);
        }

        takeSync() {
            const sync = this.ready.shift();
            if (!sync)
                return null;
            this.syncsTaken++;
            return sync;
        }
    }

    function log(text) {
        if (global.console)
            global.console.log(text);
    }

    // Fetches a file with progress: onProgress(loaded, total) where total is 0
    // when the server does not say. Resolves to its bytes.
    async function fetchWithProgress(url, onProgress) {
        const response = await global.fetch(url);
        if (!response.ok)
            throw new Error('cannot load ' + url + ' (HTTP ' + response.status + ')');
        const total = Number(response.headers.get('Content-Length')) || 0;
        if (!response.body || !response.body.getReader) {
            const bytes = new Uint8Array(await response.arrayBuffer());
            if (onProgress)
                onProgress(bytes.length, total || bytes.length);
            return bytes;
        }
        const reader = response.body.getReader();
        const parts = [];
        let loaded = 0;
        for (;;) {
            const { done, value } = await reader.read();
            if (done)
                break;
            parts.push(value);
            loaded += value.length;
            if (onProgress)
                onProgress(loaded, total);
        }
        const bytes = new Uint8Array(loaded);
        let at = 0;
        for (const part of parts) {
            bytes.set(part, at);
            at += part.length;
        }
        return bytes;
    }

    const state = {
        lib: null,        // music_worklet.js's exports, on this thread
        engine: null,     // libopenmpt on this thread
        workletUrl: '',
        context: null,
        mode: MODE_NONE,
        rate: 0,
        node: null,
        track: null,      // the loaded module here (offline: also what plays)
        log: null,        // the current play's PlayLog
        playId: 0,
        contextStart: -1, // context frame of the live play's frame 0
        failure: '',      // what went wrong on the audio thread, if anything
    };

    // Live: the context time being heard now as a frame of the current play.
    function liveHeardFrame() {
        const context = state.context;
        if (!context || state.contextStart < 0)
            return 0;
        const sample = {
            timestamp: context.getOutputTimestamp ? context.getOutputTimestamp() : null,
            now: global.performance ? global.performance.now() : 0,
            currentTime: context.currentTime,
            baseLatency: context.baseLatency || 0,
            outputLatency: context.outputLatency || 0,
        };
        return Math.floor(heardSeconds(sample) * context.sampleRate) - state.contextStart;
    }

    // Moves the clock to what is heard now (offline: what has been rendered).
    function advance() {
        const play = state.log;
        if (!play)
            return;
        play.advance(state.mode === MODE_LIVE ? liveHeardFrame() : play.rendered);
    }

    // The worklet could not take or play the module: said on the console and
    // kept for the page; a play in progress ends where it stands.
    function workletFailed(text) {
        state.failure = text;
        if (global.console)
            global.console.error('plenivar music: ' + text);
        if (state.log)
            state.log.add([], state.log.rendered, true, state.log.rendered);
    }

    function onWorkletMessage(event) {
        const message = event.data;
        if (message.type === 'error')
            workletFailed(message.message);
        else if (message.type === 'loaded' && !message.ok)
            workletFailed('the audio thread cannot play the module');
        if (message.type !== 'rendered' || message.playId !== state.playId || !state.log)
            return;
        state.contextStart = message.contextStart;
        state.log.add(message.rows, message.frame, message.ended, message.endFrame);
    }

    function releaseTrack() {
        if (state.track)
            state.track.free();
        state.track = null;
        state.log = null;
    }

    const PlenivarMusic = {
        // Fetches the engine (progress as bytes loaded and total) and readies
        // it on this thread and for the worklet. Resolves to true; rejects with
        // an Error whose message says what failed.
        async loadEngine(onProgress) {
            if (state.engine)
                return true;
            const engineBytes = await fetchWithProgress(ENGINE_FILE, onProgress);
            const engineUrl = URL.createObjectURL(new Blob([engineBytes], { type: 'text/javascript' }));
            const response = await global.fetch(WORKLET_FILE);
            if (!response.ok)
                throw new Error('cannot load ' + WORKLET_FILE + ' (HTTP ' + response.status + ')');
            const source = await response.text();
            if (source.indexOf(ENGINE_IMPORT) < 0)
                throw new Error(WORKLET_FILE + ' does not import the engine');
            const worklet = source.replace(ENGINE_IMPORT, JSON.stringify(engineUrl));
            state.workletUrl = URL.createObjectURL(new Blob([worklet], { type: 'text/javascript' }));
            state.lib = await import(state.workletUrl);
            state.engine = await state.lib.createEngine();
            return true;
        },

        // From the play click: the AudioContext (44100 Hz where the browser
        // allows it) with our worklet added and running.
        async startAudio() {
            if (!state.workletUrl)
                throw new Error('the music engine is not loaded');
            if (!state.context) {
                let context;
                try {
                    context = new global.AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
                } catch (error) {
                    context = new global.AudioContext({ latencyHint: 'interactive' });
                }
                await context.audioWorklet.addModule(state.workletUrl);
                state.context = context;
            }
            if (state.context.state !== 'running')
                await state.context.resume();
            return true;
        },

        // modplayer_init (live: 1) or modplayer_init_offline (2). 1 on success.
        init(mode, frequency) {
            if (state.mode !== MODE_NONE || !state.engine)
                return 0;
            if (mode === MODE_LIVE) {
                if (!state.context)
                    return 0;
                const node = new global.AudioWorkletNode(state.context, PROCESSOR_NAME,
                    { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2] });
                node.port.onmessage = onWorkletMessage;
                node.connect(state.context.destination);
                state.node = node;
                state.rate = state.context.sampleRate;
            } else if (mode === MODE_OFFLINE) {
                state.rate = frequency;
            } else {
                return 0;
            }
            state.mode = mode;
            return 1;
        },

        // modplayer_load: checks the module here, and hands it to the worklet
        // when live. 1 on success.
        load(bytes, interpolate) {
            if (state.mode === MODE_NONE)
                return 0;
            this.freeModule();
            const track = state.lib.MusicTrack.create(state.engine, bytes, state.rate, !!interpolate);
            if (!track)
                return 0;
            state.track = track;
            if (state.mode === MODE_LIVE) {
                const copy = bytes.slice();
                state.node.port.postMessage({ type: 'load', bytes: copy.buffer, interpolate: !!interpolate },
                    [copy.buffer]);
            }
            return 1;
        },

        info() {
            return state.track ? state.track.info : null;
        },

        // modplayer_play. 1 on success.
        play(order, row) {
            const track = state.track;
            if (!track)
                return 0;
            // Whatever played before stops, also when this start fails.
            state.playId++;
            state.contextStart = -1;
            state.log = null;
            const live = state.mode === MODE_LIVE;
            if (order >= track.info.orderCount || row >= track.info.orderRows[order] || (live && state.failure)) {
                if (live)
                    state.node.port.postMessage({ type: 'stop' });
                else
                    track.stop();
                return 0;
            }
            if (live) {
                state.log = new PlayLog(order, row);
                state.node.port.postMessage({ type: 'play', order, row, playId: state.playId });
                return 1;
            }
            if (!track.play(order, row))
                return 0;
            state.log = new PlayLog(order, row);
            // The first row is known before anything is rendered.
            state.log.add(track.rows, 0, track.ended, track.endFrame);
            track.rows = [];
            return 1;
        },

        // The position word of what is heard now; NO_POSITION without a play.
        position(scale) {
            if (!state.log)
                return NO_POSITION;
            advance();
            return state.log.position(scale);
        },

        // 1 while the music plays, until its end has been heard.
        isActive() {
            if (!state.log)
                return 0;
            advance();
            return state.log.active() ? 1 : 0;
        },

        // The next sync heard and not yet handed on: { order, row, x, part }
        // (part counts the syncs of this play from 1), or null.
        takeSync() {
            const play = state.log;
            const sync = play ? play.takeSync() : null;
            if (!sync)
                return null;
            sync.part = play.syncsTaken;
            log('plenivar step part=' + sync.part + ' order=' + sync.order + ' row=' + sync.row);
            return sync;
        },

        // Offline: renders frames into out (an Int16Array, stereo interleaved)
        // and moves the clock by them. Silence before play and after the end.
        renderOffline(out, frames) {
            if (state.mode !== MODE_OFFLINE)
                return 0;
            const play = state.log;
            const track = state.track;
            const left = new Float32Array(frames);
            const right = new Float32Array(frames);
            // The clock counts every frame handed out since play, the
            // silence after the end too.
            if (play) {
                if (track.playing)
                    track.render(left, right, 0, frames);
                play.add(track.rows, play.rendered + frames, track.ended, track.endFrame);
                track.rows = [];
            }
            for (let i = 0; i < frames; i++) {
                out[2 * i] = Math.max(-32768, Math.min(32767, Math.round(left[i] * 32767)));
                out[2 * i + 1] = Math.max(-32768, Math.min(32767, Math.round(right[i] * 32767)));
            }
            advance();
            return 1;
        },

        // Frames between the mixer and the ear the clock corrects for.
        latencyFrames() {
            const context = state.context;
            if (state.mode !== MODE_LIVE || !context)
                return 0;
            return Math.round(((context.baseLatency || 0) + (context.outputLatency || 0)) * context.sampleRate);
        },

        // { rendered, heard, reports } of the current play, or null.
        streamState() {
            const play = state.log;
            return play ? { rendered: play.rendered, heard: play.heard, reports: play.reports } : null;
        },

        freeModule() {
            if (state.mode === MODE_LIVE && state.node && state.track)
                state.node.port.postMessage({ type: 'free' });
            releaseTrack();
            state.playId++;
        },

        shutdown() {
            this.freeModule();
            if (state.node) {
                state.node.port.postMessage({ type: 'close' });
                state.node.port.onmessage = null;
                state.node.disconnect();
            }
            state.node = null;
            state.mode = MODE_NONE;
            state.rate = 0;
        },

        // For the page: what went wrong on the audio thread ('' when nothing).
        failure() {
            return state.failure;
        },

        // For the page: the mode in use, 'live', 'offline' or ''.
        mode() {
            return state.mode === MODE_LIVE ? 'live' : state.mode === MODE_OFFLINE ? 'offline' : '';
        },

        // The clock's arithmetic, and a way in for tests that load the engine
        // themselves (node has no page to fetch from).
        internal: {
            positionWord,
            heardSeconds,
            PlayLog,
            useEngine(lib, engine, workletUrl) {
                state.lib = lib;
                state.engine = engine;
                state.workletUrl = workletUrl || '';
            },
        },
    };

    global.PlenivarMusic = PlenivarMusic;
})(typeof globalThis !== 'undefined' ? globalThis : this);
