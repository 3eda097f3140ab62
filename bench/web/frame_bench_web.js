// Frame time per part in headless Chromium (WebGL 2 on SwiftShader): the still
// in the middle of each part drawn again and again, each frame waited for.
// Compare with build/bin/frame_bench (the native device on llvmpipe).
//
//   node bench/web/frame_bench_web.js SITE CAPTURE SHOW_DIR [FRAMES]
//
// SITE is the built page (scripts/web.sh build); CAPTURE, run in SHOW_DIR,
// gives the music times of the parts.
"use strict";

const {execFileSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const {Browser} = require("../../tests/web/browser.js");
const {startServer, findChromium} = require("../../tests/web/web_test_common.js");

async function main() {
  const [site, capture, showDir] = process.argv.slice(2, 5).map((p) => path.resolve(p));
  const frames = Number(process.argv[5] || 40);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "plenivar-webbench-"));
  execFileSync(capture, ["--out", out, "--fps", "2"], {cwd: showDir, stdio: "ignore"});
  const rows = fs.readFileSync(path.join(out, "frames.csv"), "utf8").trim().split("\n").slice(1)
    .map((l) => l.split(","));
  fs.rmSync(out, {recursive: true, force: true});
  const middle = new Map();
  for (const part of new Set(rows.map((r) => r[5]))) {
    const list = rows.filter((r) => r[5] === part);
    middle.set(Number(part), list[list.length >> 1][1]);
  }
  const server = await startServer(site);
  const browser = await Browser.launch({executable: findChromium()});
  try {
    console.log("part  seconds   median ms   p95 ms");
    for (const [part, seconds] of [...middle].sort((a, b) => a[0] - b[0])) {
      await browser.open(`http://127.0.0.1:${server.address().port}/index.html?at=${seconds}&bench=${frames}`);
      await browser.waitFor("document.title === 'plenivar still ready'", 120000);
      const line = browser.console.map((c) => c.text).find((t) => t.includes("still frame ms"));
      const m = line.match(/median ([\d.]+) p95 ([\d.]+)/);
      console.log(`${String(part).padStart(4)}  ${Number(seconds).toFixed(1).padStart(7)}  ${m[1].padStart(10)}  ` +
                  `${m[2].padStart(7)}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
