// Shared by the browser tests: the static server, finding Chromium, and
// whether the built page is complete.
"use strict";

const fs = require("fs");
const path = require("path");
const {execFileSync} = require("child_process");

// Exit code that ctest counts as a skipped test.
const SKIP = 77;

async function startServer(site) {
  const {serve} = await import(path.join(__dirname, "..", "..", "scripts", "web_serve.mjs"));
  return serve(site, 0);
}

function findChromium() {
  for (const name of [process.env.PLENIVAR_CHROMIUM, "chromium", "chromium-browser"]) {
    if (!name) continue;
    try {
      execFileSync(name, ["--version"], {stdio: "ignore"});
      return name;
    } catch (e) {
      // not this one
    }
  }
  return null;
}

function siteReady(site) {
  return ["index.html", "plenivar.wasm", "libopenmpt.worklet.js", "data.dat"].every(
    (name) => fs.existsSync(path.join(site, name)));
}

// The capture tool's frames.csv: frame, seconds (as written, for a still's address),
// order, row and part of every frame.
function readCaptureFrames(csv) {
  return fs.readFileSync(csv, "utf8").trim().split("\n").slice(1).map((line) => {
    const [frame, seconds, order, row, , part] = line.split(",");
    return {frame: Number(frame), seconds, order: Number(order), row: Number(row), part: Number(part)};
  });
}

// What the tests against the native show start with. argv: the built page, the capture
// tool, the show's folder, a folder for the output. Exits as skipped without Chromium
// or a complete page; otherwise captures the native show at two frames a second (every
// part several times over) into OUT/native.
function againstNativeShow(argv) {
  const [site, capture, showDir, outDir] = argv.map((p) => path.resolve(p));
  const chromium = findChromium();
  if (!chromium || !siteReady(site)) {
    console.log("skipped: needs chromium and the built page with its engine and data (scripts/web.sh build)");
    process.exit(SKIP);
  }
  fs.rmSync(outDir, {recursive: true, force: true});
  const nativeDir = path.join(outDir, "native");
  fs.mkdirSync(nativeDir, {recursive: true});
  execFileSync(capture, ["--out", nativeDir, "--fps", "2"], {cwd: showDir, stdio: "ignore"});
  return {site, chromium, outDir, nativeDir, frames: readCaptureFrames(path.join(nativeDir, "frames.csv"))};
}

module.exports = {SKIP, startServer, findChromium, siteReady, againstNativeShow};
