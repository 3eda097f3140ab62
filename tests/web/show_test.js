// The whole show in headless Chromium with its sound running (autoplay allowed
// by a flag): "play" is pressed, the page must reach its end screen, its
// clock must never step back, and each part step must fall between the native
// capture's frames around the same step (capture at 2 frames a second: the
// step's order and row lie after the last frame of the part before and no later
// than the first frame of the new part).
//
//   node show_test.js SITE CAPTURE SHOW_DIR OUT_DIR
//
// The page's console goes to OUT_DIR/console.txt. Exits 77 (skipped) without
// Chromium or a built site. The show plays in real time (a little over two minutes).
"use strict";

const fs = require("fs");
const path = require("path");
const {Browser} = require("./browser.js");
const {startServer, againstNativeShow} = require("./web_test_common.js");

function key(order, row) {
  return order * 65536 + row;
}

function nativeSteps(rows) {
  const steps = [];
  for (let i = 1; i < rows.length; i++)
    if (rows[i].part !== rows[i - 1].part) steps.push({part: rows[i].part, before: rows[i - 1], at: rows[i]});
  return steps;
}

async function main() {
  const {site, chromium, outDir, frames} = againstNativeShow(process.argv.slice(2));
  const expected = nativeSteps(frames);

  const server = await startServer(site);
  const browser = await Browser.launch({executable: chromium, args: ["--autoplay-policy=no-user-gesture-required"]});
  const problems = [];
  let lines = [];
  try {
    await browser.open(`http://127.0.0.1:${server.address().port}/index.html`);
    await browser.waitFor("!document.getElementById('play').hidden", 60000);
    await browser.evaluate("document.getElementById('play').click()");
    // The sound must be running while the show plays.
    await browser.waitFor("PlenivarMusic.mode() === 'live' && (PlenivarMusic.streamState() || {}).heard > 0", 30000);
    await browser.waitFor("!document.getElementById('again').hidden || document.getElementById('message').textContent",
                          400000);
    const message = await browser.evaluate("document.getElementById('message').textContent");
    if (message) problems.push(`the page shows a message: ${message}`);
    lines = browser.console.map((c) => c.text);
  } finally {
    fs.writeFileSync(path.join(outDir, "console.txt"), browser.console.map((c) => `${c.type} ${c.text}`).join("\n"));
    await browser.close();
    server.close();
  }

  const steps = lines.map((t) => t.match(/^plenivar step part=(\d+) order=(\d+) row=(\d+)$/)).filter(Boolean)
    .map((m) => ({part: Number(m[1]), order: Number(m[2]), row: Number(m[3])}));
  if (steps.length !== expected.length)
    problems.push(`${steps.length} part steps heard, the native capture has ${expected.length}`);
  for (let i = 0; i < Math.min(steps.length, expected.length); i++) {
    const s = steps[i], e = expected[i];
    const at = key(s.order, s.row);
    const ok = s.part === e.part && at > key(e.before.order, e.before.row) && at <= key(e.at.order, e.at.row);
    console.log(`part ${s.part}: page order ${s.order} row ${s.row}; native between order ${e.before.order} row ` +
                `${e.before.row} and order ${e.at.order} row ${e.at.row}${ok ? "" : "  FAIL"}`);
    if (!ok) problems.push(`part step ${i + 1} off`);
  }
  // The frame drawn after each step shows the step's row (the page's own log).
  for (const s of steps) {
    const drawn = lines.find((t) => t.startsWith(`plenivar: part ${s.part} at `));
    const m = drawn && drawn.match(/order (\d+) row (\d+)/);
    if (!m || Number(m[1]) !== s.order || Number(m[2]) < s.row)
      problems.push(`part ${s.part}: the frame after the step shows ${drawn || "nothing"}`);
  }
  const end = lines.find((t) => t.startsWith("plenivar: end after"));
  const back = end && end.match(/clock steps back (\d+)/);
  if (!back) problems.push("no end of the show logged");
  else if (Number(back[1]) !== 0) problems.push(`the clock stepped back ${back[1]} times`);
  for (const t of lines) if (/plenivar: (first frame|frame ms|end)/.test(t)) console.log(t);
  if (problems.length) {
    console.log("FAIL: " + problems.join("; "));
    process.exit(1);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
