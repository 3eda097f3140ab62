// A damaged or missing data.dat: the page must show the system's fatal
// message (never a blank canvas or a hang), in a still and after "play".
//
//   node bad_data_test.js SITE
//
// Exits 77 (skipped) without Chromium or a built site.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const {Browser} = require("./browser.js");
const {startServer, findChromium, siteReady, SKIP} = require("./web_test_common.js");

// Copies the site without its data, then lets damage() write a data.dat (or not).
function siteWith(site, damage) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "plenivar-baddata-"));
  for (const name of fs.readdirSync(site))
    if (name !== "data.dat") fs.copyFileSync(path.join(site, name), path.join(copy, name));
  const bytes = fs.readFileSync(path.join(site, "data.dat"));
  const damaged = damage(Buffer.from(bytes));
  if (damaged) fs.writeFileSync(path.join(copy, "data.dat"), damaged);
  return copy;
}

const CASES = [
  // Nothing to load the module from.
  {name: "missing", damage: () => null, message: "som wierd error"},
  // The archive's marker broken: no member can be found.
  {name: "bad marker", damage: (b) => { b[0] ^= 0xff; return b; }, message: "som wierd error"},
  // Cut off after the module: the pictures are missing.
  {name: "truncated", damage: (b) => b.subarray(0, Math.floor(b.length / 8)), message: null},
];
// Any of the show's own fatal messages will do where the damage decides which.
const FATAL = ["som wierd error", "shjit!", "failed to load 3d scene", "yo mama!"];

async function main() {
  const site = process.argv[2];
  const chromium = findChromium();
  if (!chromium || !siteReady(site)) {
    console.log("skipped: needs chromium and the built page with its engine and data (scripts/web.sh build)");
    process.exit(SKIP);
  }
  const browser = await Browser.launch({executable: chromium, args: ["--autoplay-policy=no-user-gesture-required"]});
  let failures = 0;
  try {
    for (const c of CASES) {
      const copy = siteWith(site, c.damage);
      const server = await startServer(copy);
      const base = `http://127.0.0.1:${server.address().port}/index.html`;
      for (const mode of ["still", "play"]) {
        await browser.open(mode === "still" ? `${base}?at=30` : base);
        if (mode === "play") {
          await browser.waitFor("!document.getElementById('play').hidden", 30000);
          await browser.evaluate("document.getElementById('play').click()");
        }
        const shown = await browser.waitFor("document.getElementById('message').textContent", 30000)
          .catch(() => "");
        const title = await browser.evaluate("document.title");
        const logged = browser.console.some((e) => e.type === "error" && e.text === shown);
        const ok = (c.message ? shown === c.message : FATAL.includes(shown)) && logged &&
                   (mode === "play" || title === "plenivar still failed");
        console.log(`${c.name}, ${mode}: page says "${shown}"${logged ? " (also in the console)" : ""}` +
                    `${ok ? "" : "  FAIL"}`);
        if (!ok) failures++;
      }
      server.close();
      fs.rmSync(copy, {recursive: true, force: true});
    }
  } finally {
    await browser.close();
  }
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
