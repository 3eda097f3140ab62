// The page's music clock (web/music.js) in plain JavaScript: what is heard
// from the context's output timestamp and latencies, that it never steps back
// nor runs past what the worklet has rendered, that syncs are handed on once
// their row is heard, and that the music ends as natively (once the end has
// been heard, the position holding at the last frame).
//
//   node clock_test.mjs WEB_DIR
import { loadMusicJs } from './web_site.mjs';

const music = loadMusicJs(process.argv[2]);
const { positionWord, heardSeconds } = music.internal;
let failures = 0;
function expect(actual, expected, what) {
    if (actual !== expected) {
        failures++;
        console.log(`FAIL: ${what}: got ${actual}, expected ${expected}`);
    }
}
const near = (a, b) => Math.abs(a - b) < 1e-9;

// heardSeconds: one look at the context.
const heardCases = [
    // what, timestamp, now, currentTime, base, output latency, expected seconds
    ['no timestamp: rendered less both latencies', null, 0, 1.0, 0.01, 0.04, 0.95],
    ['timestamp not yet running (performanceTime 0)', { contextTime: 0, performanceTime: 0 }, 50, 1.0, 0.01, 0.04, 0.95],
    ['timestamp moved on by the page time since', { contextTime: 0.90, performanceTime: 1000 }, 1020, 1.0, 0.01, 0.04, 0.92],
    ['a stale timestamp never passes rendered less latency', { contextTime: 0.90, performanceTime: 1000 }, 1200, 1.0, 0.01, 0.04, 0.95],
    ['page time before the timestamp counts as none', { contextTime: 0.90, performanceTime: 1000 }, 990, 1.0, 0.01, 0.04, 0.90],
    ['latency larger than what is rendered: 0', null, 0, 0.02, 0.01, 0.04, 0],
    ['negative latencies are none', null, 0, 1.0, -0.5, -0.5, 1.0],
];
for (const [what, timestamp, now, currentTime, baseLatency, outputLatency, expected] of heardCases) {
    const got = heardSeconds({ timestamp, now, currentTime, baseLatency, outputLatency });
    if (!near(got, expected)) {
        failures++;
        console.log(`FAIL: heardSeconds, ${what}: got ${got}, expected ${expected}`);
    }
}

// positionWord: the native player's position word.
const wordCases = [
    // order, row, frames into the row, row frames, scale, expected
    [0, 0, 0, 2646, 1, 0],
    [3, 5, 2645, 2646, 1, 3 | (5 << 16)],
    [3, 5, 1323, 2646, 256, 3 | ((5 * 256 + 128) << 16)],
    [3, 5, 1322, 2646, 256, 3 | ((5 * 256 + 127) << 16)],
    [1, 2, 9000, 2646, 256, 1 | ((2 * 256 + 255) << 16)],  // a pattern delay holds at the row's last step
    [2, 255, 2000, 2646, 300, 2 | (0xFFFF << 16)],          // the high word stops at 0xFFFF
    [17, 127, 0, 2583, 0, 17 | (127 << 16)],                // scale 0 counts as 1
];
for (const [order, row, since, rowFrames, scale, expected] of wordCases)
    expect(positionWord(order, row, since, rowFrames, scale), expected >>> 0, `positionWord(${order}, ${row}, ${since}, ${rowFrames}, ${scale})`);

// The live clock, with a stand-in AudioContext and worklet node, driven by a
// table of looks at the context and reports from the worklet.
const RATE = 44100;
const context = {
    sampleRate: RATE, state: 'running', currentTime: 0, baseLatency: 0.005, outputLatency: 0.02,
    stamp: null, destination: {},
    getOutputTimestamp() { return this.stamp || { contextTime: 0, performanceTime: 0 }; },
    audioWorklet: { addModule: async () => {} },
    resume: async () => {},
};
let now = 0;
Object.defineProperty(globalThis, 'performance', { value: { now: () => now }, configurable: true });
const posted = [];
let node = null;
globalThis.AudioContext = function () { return context; };
globalThis.AudioWorkletNode = function () {
    node = { port: { onmessage: null, postMessage: (m) => posted.push(m) }, connect() {}, disconnect() {} };
    return node;
};
const track = { info: { orderCount: 4, channelCount: 4, instrumentCount: 1, syncEffectCount: 3, orderRows: [16, 16, 16, 16] },
    free() {} };
music.internal.useEngine({ MusicTrack: { create: () => track } }, {}, 'blob:worklet');
await music.startAudio();
expect(music.init(1, RATE), 1, 'live init');
expect(music.load(new Uint8Array([1, 2, 3]), 1), 1, 'load');
expect(posted.length === 1 && posted[0].type === 'load', true, 'the module goes to the worklet');
expect(music.position(256), 0xFFFFFFFF, 'no position before play');
expect(music.play(1, 0), 1, 'play');
const playId = posted[posted.length - 1].playId;
const START = 4410;  // the context frame where the play's frame 0 went out

const report = (frame, rows, ended = false, endFrame = 0, id = playId) =>
    node.port.onmessage({ data: { type: 'rendered', playId: id, contextStart: START, frame, rows, ended, endFrame } });
const row = (frame, order, r, syncs = []) => ({ frame, order, row: r, speed: 3, tickFrames: 882, syncs });
// Sets the context's answer so that the heard frame of the play is f, the
// timestamp taken 'age' ms ago, with rendered frames far enough ahead.
function lookAt(f, age = 0) {
    context.currentTime = (START + f) / RATE + 0.2;
    context.stamp = { contextTime: (START + f) / RATE - age / 1000, performanceTime: 5000 };
    now = 5000 + age;
}

const steps = [
    // what, action, expected heard frame, position (scale 256), active, syncs taken [order,row,x]
    ['nothing rendered yet: the start position', () => lookAt(300), 0, 1, 1, []],
    ['first report: row 0 heard with its sync', () => report(2048, [row(0, 1, 0, [1])]), 300, 1 | (29 << 16), 1, [[1, 0, 1]]],
    ['the timestamp moves on with page time', () => lookAt(400, 10), 400, 1 | (38 << 16), 1, []],
    ['a timestamp stepping back does not move the clock back', () => lookAt(100), 400, 1 | (38 << 16), 1, []],
    ['no timestamp: the latencies', () => { context.stamp = null; context.currentTime = (START + 1000) / RATE + 0.025; }, 1000, 1 | (96 << 16), 1, []],
    ['heard past what is rendered waits for it', () => lookAt(3000), 2048, 1 | (198 << 16), 1, []],
    ['a report of another play is ignored', () => report(9000, [row(2646, 3, 3, [9])], false, 0, playId - 1), 2048, 1 | (198 << 16), 1, []],
    ['the next row, two syncs, in order', () => report(4096, [row(2646, 1, 1, [2, 3])]), 3000, 1 | ((256 + 34) << 16), 1, [[1, 1, 2], [1, 1, 3]]],
    ['the end is rendered, not yet heard', () => { report(5120, [], true, 5000); lookAt(4999); }, 4999, 1 | ((256 + 227) << 16), 1, []],
    ['the end heard: inactive', () => lookAt(5000), 5000, 1 | ((256 + 227) << 16), 0, []],
    ['after the end the position holds at the last frame', () => lookAt(5100), 5100, 1 | ((256 + 227) << 16), 0, []],
    ['and the clock still never steps back', () => lookAt(4000), 5100, 1 | ((256 + 227) << 16), 0, []],
];
for (const [what, action, heard, position, active, syncs] of steps) {
    action();
    expect(music.position(256), position >>> 0, `${what}: position`);
    expect(music.isActive(), active, `${what}: active`);
    expect(music.streamState().heard, heard, `${what}: heard frame`);
    const taken = [];
    for (let sync = music.takeSync(); sync; sync = music.takeSync())
        taken.push([sync.order, sync.row, sync.x]);
    expect(JSON.stringify(taken), JSON.stringify(syncs), `${what}: syncs`);
}
expect(music.latencyFrames(), Math.round(0.025 * RATE), 'latency frames');

// A new play starts a new clock.
expect(music.play(0, 4), 1, 'play again');
context.stamp = null;
context.currentTime = 0;
expect(music.position(4), (4 * 4) << 16, 'a new play starts at its own position');
expect(music.isActive(), 1, 'a new play is active');

// A start past the pattern's rows fails, and stops what played before.
expect(music.play(0, 16), 0, 'no play past the last row');
expect(posted[posted.length - 1].type, 'stop', 'the worklet stops');
expect(music.position(4), 0xFFFFFFFF, 'no position after a failed play');
expect(music.play(0, 15), 1, 'a play at the last row');

// A failure on the audio thread ends the play where it stands (no hang) and
// is kept for the page; no new play starts.
console.error = () => {};
node.port.onmessage({ data: { type: 'error', message: 'no engine' } });
expect(music.isActive(), 0, 'a failed play has ended');
expect(music.failure(), 'no engine', 'the failure is kept');
expect(music.play(0, 0), 0, 'no play after a failure');
music.shutdown();
expect(music.mode(), '', 'shut down');

if (failures) {
    console.log(`${failures} failures`);
    process.exit(1);
}
console.log('all passed');
