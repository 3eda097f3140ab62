// Loads the page's music code in node as a page would have it: music.js's
// PlenivarMusic on the global object, and music_worklet.js with the engine
// beside it, in a folder of its own like the built site.
import fs from 'fs';
import os from 'os';
import path from 'path';
import vm from 'vm';
import { pathToFileURL } from 'url';

// Exit code that ctest counts as a skipped test.
export const SKIP = 77;

export function makeSite(webDir, enginePath) {
    const site = fs.mkdtempSync(path.join(os.tmpdir(), 'plenivar-webmusic-'));
    fs.copyFileSync(path.join(webDir, 'music_worklet.js'), path.join(site, 'music_worklet.js'));
    fs.copyFileSync(enginePath, path.join(site, 'libopenmpt.worklet.js'));
    return site;
}

export function loadMusicJs(webDir) {
    vm.runInThisContext(fs.readFileSync(path.join(webDir, 'music.js'), 'utf8'), { filename: 'music.js' });
    return globalThis.PlenivarMusic;
}

// music_worklet.js as the AudioWorklet would run it: a minimal
// AudioWorkletGlobalScope (sampleRate, currentFrame, AudioWorkletProcessor
// with a message port, registerProcessor) set up before the import.
export async function loadWorklet(site, rate) {
    const processors = {};
    globalThis.sampleRate = rate;
    globalThis.currentFrame = 0;
    globalThis.AudioWorkletProcessor = class {
        constructor() {
            const sent = [];
            this.sent = sent;
            this.port = { onmessage: null, postMessage: (message) => sent.push(message) };
        }
    };
    globalThis.registerProcessor = (name, processor) => { processors[name] = processor; };
    const lib = await import(pathToFileURL(path.join(site, 'music_worklet.js')).href);
    return { lib, processors };
}

// Hands a message to a processor as its port would, and waits until it has
// been handled.
export async function deliver(processor, message) {
    processor.port.onmessage({ data: message });
    await processor.pending;
}
