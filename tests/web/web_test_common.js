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

module.exports = {SKIP, startServer, findChromium, siteReady};
