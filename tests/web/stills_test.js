// Stills of the web build against the native capture at the same music times:
// for every part of the show (scene parts at several times) headless Chromium
// draws index.html?at=SECONDS, and at least 99% of its pixels must be within
// 6 levels per channel of the native frame.
//
//   node stills_test.js SITE CAPTURE SHOW_DIR OUT_DIR
//
// SITE is the built page with its engine and data (scripts/web.sh build);
// CAPTURE the native plenivar-capture, run in SHOW_DIR. The screenshots, the
// native frames and pictures of the differences are left in OUT_DIR to look at.
// Exits 77 (skipped) without Chromium or a built site.
"use strict";

const fs = require("fs");
const path = require("path");
const {Browser} = require("./browser.js");
const {readPng, writePng} = require("./png.js");
const {startServer, againstNativeShow} = require("./web_test_common.js");

const TOLERANCE = 6;
const REQUIRED = 0.99;
const SCENE_PARTS = new Set([1, 2, 3, 4, 5]);

// Times inside each part, away from its edges: the middle, and for the scene
// parts a quarter and three quarters in as well.
function pickStills(frames) {
  const byPart = new Map();
  for (const f of frames) {
    if (!byPart.has(f.part)) byPart.set(f.part, []);
    byPart.get(f.part).push(f);
  }
  const stills = [];
  for (const [part, list] of [...byPart].sort((a, b) => a[0] - b[0])) {
    const fractions = SCENE_PARTS.has(part) ? [0.25, 0.5, 0.75] : [0.5];
    for (const q of fractions) stills.push(list[Math.min(list.length - 1, Math.floor(list.length * q))]);
  }
  return stills;
}

function compare(a, b) {
  const diff = Buffer.alloc(a.width * a.height * 4);
  let within = 0;
  for (let i = 0; i < a.width * a.height; i++) {
    let worst = 0;
    for (let c = 0; c < 3; c++) worst = Math.max(worst, Math.abs(a.rgba[4 * i + c] - b.rgba[4 * i + c]));
    if (worst <= TOLERANCE) within++;
    const v = Math.min(255, worst * 8);
    diff[4 * i] = v;
    diff[4 * i + 1] = worst <= TOLERANCE ? v : 0;
    diff[4 * i + 2] = worst <= TOLERANCE ? v : 0;
    diff[4 * i + 3] = 255;
  }
  return {share: within / (a.width * a.height), diff};
}

async function main() {
  const {site, chromium, outDir, nativeDir, frames} = againstNativeShow(process.argv.slice(2));
  const stills = pickStills(frames);

  const server = await startServer(site);
  const base = `http://127.0.0.1:${server.address().port}/index.html`;
  const browser = await Browser.launch({executable: chromium});
  const worst = new Map();
  let failures = 0;
  try {
    for (const still of stills) {
      await browser.open(`${base}?at=${still.seconds}`);
      const state = await browser.waitFor(
        "document.title === 'plenivar still ready' ? 'ready' : document.getElementById('message').textContent",
        60000);
      const name = `part${String(still.part).padStart(2, "0")}-${still.seconds}s`;
      if (state !== "ready") {
        console.log(`${name}: the page failed: ${state}`);
        failures++;
        continue;
      }
      const shot = path.join(outDir, `${name}-web.png`);
      await browser.screenshot(shot);
      const web = readPng(fs.readFileSync(shot));
      const native = readPng(fs.readFileSync(path.join(nativeDir, `frame-${String(still.frame).padStart(6, "0")}.png`)));
      const {share, diff} = compare(web, native);
      fs.writeFileSync(path.join(outDir, `${name}-diff.png`), writePng(web.width, web.height, diff));
      fs.copyFileSync(path.join(nativeDir, `frame-${String(still.frame).padStart(6, "0")}.png`),
                      path.join(outDir, `${name}-native.png`));
      const ok = share >= REQUIRED;
      if (!ok) failures++;
      worst.set(still.part, Math.min(worst.has(still.part) ? worst.get(still.part) : 1, share));
      console.log(`${name}: order ${still.order} row ${still.row}: ${(100 * share).toFixed(2)}% of pixels within ` +
                  `${TOLERANCE}${ok ? "" : "  FAIL"}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
  console.log("worst share per part: " +
              [...worst].map(([p, s]) => `${p}: ${(100 * s).toFixed(2)}%`).join(", "));
  if (failures) {
    console.log(`${failures} still(s) below ${100 * REQUIRED}% (pictures in ${outDir})`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
