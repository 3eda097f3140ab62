// The browser's music against the native player, for the show's module and
// for modules with order jumps, pattern breaks and pattern loops:
//  - our AudioWorklet processor (run here with the real engine) reports the
//    same row starts, to the frame, the same sync effects in play order and
//    the same end;
//  - the sync effects change nothing audible (the engine would take them for
//    panning);
//  - the module player's browser backend (modplayer_web.cpp built with
//    emscripten, when given) run offline through music.js lists exactly what
//    the native player lists, syncs heard frame by frame.
//
//   node sync_test.mjs REFERENCE_BIN ENGINE_JS WEB_DIR [EMCC]
import { execFileSync } from 'child_process';
import fs from 'fs';
import path from 'path';
import { fileURLToPath } from 'url';
import { SKIP, makeSite, loadWorklet, deliver } from './web_site.mjs';

const [referenceBin, enginePath, webDir, emcc] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const sourceRoot = path.resolve(here, '..', '..');
const RATE = 44100;
const QUANTUM = 128;

if (!enginePath || !fs.existsSync(enginePath)) {
    console.log(`SKIP: no music engine at ${enginePath} (web/fetch_engine.sh fetches it)`);
    process.exit(SKIP);
}

let failures = 0;
function check(ok, what) {
    if (!ok) {
        failures++;
        console.log('FAIL: ' + what);
    }
}

// A listing's rows are read in half rows; rowStarts keeps the starts alone.
function parseListing(text) {
    const listing = { rows: [], rowStarts: [], syncs: [], end: -1, info: [] };
    for (const line of text.split('\n')) {
        const f = line.split(' ');
        if (f[0] === 'row') {
            listing.rows.push(f.slice(1).join(' '));
            if (Number(f[3]) % 2 === 0)
                listing.rowStarts.push(`${f[1]} ${f[2]} ${Number(f[3]) / 2}`);
        } else if (f[0] === 'info' || f[0] === 'orders') {
            listing.info.push(line);
        } else if (f[0] === 'sync')
            listing.syncs.push(f.slice(1).join(' '));
        else if (f[0] === 'end')
            listing.end = Number(f[1]);
    }
    return listing;
}

function firstDifference(a, b) {
    for (let i = 0; i < Math.max(a.length, b.length); i++) {
        if (a[i] !== b[i])
            return `#${i}: native "${a[i]}", web "${b[i]}"`;
    }
    return '';
}

function compare(name, native, web) {
    const rows = web.rows ? firstDifference(native.rows, web.rows) : firstDifference(native.rowStarts, web.rowStarts);
    check(!rows, `${name}: row starts differ at ${rows}`);
    const syncs = firstDifference(native.syncs, web.syncs);
    check(!syncs, `${name}: syncs differ at ${syncs}`);
    check(native.end === web.end, `${name}: end at frame ${web.end}, natively ${native.end}`);
    check(native.syncs.length > 0, `${name}: the reference heard no syncs`);
    if (web.info) {
        const info = firstDifference(native.info, web.info);
        check(!info && native.info.length === 2, `${name}: what the player says of the module differs: ${info}`);
    }
}

const work = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'plenivar-syncref-'));
execFileSync(referenceBin, [work], { stdio: 'inherit' });
const modules = fs.readFileSync(path.join(work, 'modules.txt'), 'utf8').split('\n').filter(Boolean);
const site = makeSite(webDir, enginePath);
process.on('exit', () => {
    fs.rmSync(work, { recursive: true, force: true });
    fs.rmSync(site, { recursive: true, force: true });
});
const { lib, processors } = await loadWorklet(site, RATE);
const Processor = processors[lib.PROCESSOR_NAME];
check(!!Processor, 'music_worklet.js registers no processor');

// Plays a module through a fresh processor, quantum by quantum as the audio
// thread does; returns the listing built from its reports, and its sound.
async function playThroughProcessor(bytes) {
    const processor = new Processor();
    const copy = new Uint8Array(bytes).slice();
    await deliver(processor, { type: 'load', bytes: copy.buffer, interpolate: false });
    check(processor.sent.length === 1 && processor.sent[0].type === 'loaded' && processor.sent[0].ok,
        'the processor did not take the module');
    await deliver(processor, { type: 'play', order: 0, row: 0, playId: 7 });
    const startFrame = 5 * QUANTUM;  // the context has run a while before the play
    const listing = { rowStarts: [], syncs: [], end: -1 };
    const sound = [];
    let reportedFrame = 0;
    for (let q = 0; q < 60 * 60 * RATE / QUANTUM && listing.end < 0; q++) {
        globalThis.currentFrame = startFrame + q * QUANTUM;
        const left = new Float32Array(QUANTUM);
        const right = new Float32Array(QUANTUM);
        processor.sent.length = 0;
        processor.process([], [[left, right]], {});
        sound.push(left, right);
        check(processor.sent.length === 1, 'a quantum without exactly one report');
        const report = processor.sent[0];
        if (q === 0)
            check(report.contextStart === startFrame && report.playId === 7, 'the report names another play');
        check(report.frame === reportedFrame + QUANTUM, 'the reported frame count skips');
        reportedFrame = report.frame;
        for (const row of report.rows) {
            listing.rowStarts.push(`${row.frame} ${row.order} ${row.row}`);
            for (const x of row.syncs)
                listing.syncs.push(`${row.frame} ${row.order} ${row.row} ${x}`);
        }
        if (report.ended)
            listing.end = report.endFrame;
    }
    // After the end the processor stays silent and says nothing more.
    processor.sent.length = 0;
    const left = new Float32Array(QUANTUM).fill(1);
    processor.process([], [[left, new Float32Array(QUANTUM)]], {});
    check(processor.sent.length === 0, 'the processor reports after the end');
    return { listing, sound };
}

// Bytes that are no module: refused, and a play of them renders nothing.
{
    const processor = new Processor();
    await deliver(processor, { type: 'load', bytes: new Uint8Array(200).fill(7).buffer, interpolate: false });
    check(processor.sent.length === 1 && processor.sent[0].ok === false, 'the processor took bytes that are no module');
    await deliver(processor, { type: 'play', order: 0, row: 0, playId: 1 });
    processor.sent.length = 0;
    processor.process([], [[new Float32Array(QUANTUM), new Float32Array(QUANTUM)]], {});
    check(processor.sent.length === 0, 'the processor reports a play of nothing');
}

function sameSound(a, b) {
    if (a.length !== b.length)
        return false;
    for (let i = 0; i < a.length; i++) {
        for (let j = 0; j < a[i].length; j++) {
            if (a[i][j] !== b[i][j])
                return false;
        }
    }
    return true;
}

for (const name of modules) {
    const bytes = fs.readFileSync(path.join(work, name + '.xm'));
    const native = parseListing(fs.readFileSync(path.join(work, name + '.native.txt'), 'utf8'));
    const played = await playThroughProcessor(bytes);
    compare(name, native, played.listing);
    const plainPath = path.join(work, name + '-plain.xm');
    if (fs.existsSync(plainPath)) {
        const plain = await playThroughProcessor(fs.readFileSync(plainPath));
        check(sameSound(played.sound, plain.sound), `${name}: the sync effects change the sound`);
        // Without taking them out the engine would have played them.
        const engine = await lib.createEngine();
        const raw = lib.MusicTrack.create(engine, new Uint8Array(bytes), RATE, false);
        raw.playBytes = new Uint8Array(bytes);
        raw.play(0, 0);
        const sound = [];
        while (!raw.ended) {
            const l = new Float32Array(QUANTUM);
            const r = new Float32Array(QUANTUM);
            raw.render(l, r, 0, QUANTUM);
            sound.push(l, r);
        }
        check(!sameSound(sound, plain.sound), `${name}: the engine plays sync effects as nothing anyway`);
    }
    console.log(`${name}: ${native.rowStarts.length} rows, ${native.syncs.length} syncs, end at ${native.end}`);
}

// The listing program on the browser's module player, built here as a node
// program (emcc finds its JavaScript helpers among Debian's node modules).
function buildListing() {
    const out = path.join(work, 'sync_listing_web.js');
    const env = { ...process.env };
    if (fs.existsSync('/usr/share/nodejs'))
        env.NODE_PATH = [env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':');
    execFileSync(emcc, ['-std=c++17', '-O1', '-Wall', '-Wextra', '-Werror', '-I' + sourceRoot,
        path.join(sourceRoot, 'platform/music/modplayer_web.cpp'), path.join(here, 'sync_listing.cpp'),
        path.join(here, 'sync_listing_web.cpp'), '-sNODERAWFS=1', '-sENVIRONMENT=node', '-sEXIT_RUNTIME=1',
        '-sALLOW_MEMORY_GROWTH=1', '-sSINGLE_FILE=1', '-o', out], { stdio: 'inherit', env });
    return out;
}

if (emcc) {
    const listingJs = buildListing();
    for (const name of modules.filter((m) => m !== 'show')) {
        const out = path.join(work, name + '.wasm.txt');
        execFileSync(process.execPath, [path.join(here, 'listing_driver.mjs'), webDir, site, listingJs,
            path.join(work, name + '.xm'), out], { stdio: 'inherit' });
        const native = parseListing(fs.readFileSync(path.join(work, name + '.native.txt'), 'utf8'));
        compare(name + ' (modplayer_web)', native, parseListing(fs.readFileSync(out, 'utf8')));
    }
    const contract = path.join(work, 'contract.wasm.txt');
    execFileSync(process.execPath, [path.join(here, 'listing_driver.mjs'), webDir, site, listingJs,
        '--contract', path.join(work, 'show.xm'), contract], { stdio: 'inherit' });
    const nativeContract = fs.readFileSync(path.join(work, 'contract.native.txt'), 'utf8').split('\n');
    const webContract = fs.readFileSync(contract, 'utf8').split('\n');
    const edge = firstDifference(nativeContract, webContract);
    check(!edge && nativeContract.length > 20, `contract edges differ: ${edge}`);
    console.log('modplayer_web: listed ' + modules.filter((m) => m !== 'show').join(', ') + ' and the contract edges');
} else {
    console.log('modplayer_web: no emscripten here, not checked');
}

if (failures) {
    console.log(`${failures} failures`);
    process.exit(1);
}
console.log('all passed');
