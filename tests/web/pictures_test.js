// The browser's pictures against the native decoder: every PNG of the show's
// data decoded by the web build's picture code (in headless Chromium) and by
// libpng must agree in size and alpha, and within 1 level per channel.
//
//   node pictures_test.js WEB_BIN PICTURE_DUMP DATA_DIR
//
// WEB_BIN holds picture_probe.js/.wasm from the web build (scripts/web.sh
// build). Exits 77 (skipped) without Chromium or the probe.
"use strict";

const {execFileSync} = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const {Browser} = require("./browser.js");
const {startServer, findChromium, SKIP} = require("./web_test_common.js");

const PAGE = `<!doctype html><meta charset="utf-8"><title>pictures</title>
<script>var Module = {onRuntimeInitialized: () => { document.title = "ready"; }};</script>
<script src="picture_probe.js"></script>`;

function pictures(dir) {
  const found = [];
  for (const entry of fs.readdirSync(dir, {withFileTypes: true})) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...pictures(full));
    else if (/\.(png|jpe?g)$/i.test(entry.name)) found.push(full);
  }
  return found.sort();
}

async function main() {
  const [webBin, dump, dataDir] = process.argv.slice(2).map((p) => path.resolve(p));
  const chromium = findChromium();
  if (!chromium || !fs.existsSync(path.join(webBin, "picture_probe.wasm"))) {
    console.log("skipped: needs chromium and the web build's picture_probe (scripts/web.sh build)");
    process.exit(SKIP);
  }
  const files = pictures(dataDir);
  if (files.length === 0) throw new Error("no pictures under " + dataDir);
  const site = fs.mkdtempSync(path.join(os.tmpdir(), "plenivar-pictures-"));
  for (const name of ["picture_probe.js", "picture_probe.wasm"])
    fs.copyFileSync(path.join(webBin, name), path.join(site, name));
  fs.writeFileSync(path.join(site, "index.html"), PAGE);
  const server = await startServer(site);
  const browser = await Browser.launch({executable: chromium});
  let failures = 0;
  try {
    await browser.open(`http://127.0.0.1:${server.address().port}/index.html`);
    await browser.waitFor("document.title === 'ready'", 30000);
    for (const file of files) {
      const nativeOut = path.join(site, "native.raw");
      execFileSync(dump, [file, nativeOut]);
      const native = fs.readFileSync(nativeOut);
      const [width, height, hasAlpha] = [0, 4, 8].map((o) => native.readUInt32LE(o));
      const base64 = fs.readFileSync(file).toString("base64");
      const web = await browser.evaluate(`(async () => {
        const bytes = Uint8Array.from(atob("${base64}"), (c) => c.charCodeAt(0));
        const at = Module._malloc(bytes.length);
        HEAPU8.set(bytes, at);
        const ok = await Module.ccall("probe_decode", "number", ["number", "number"], [at, bytes.length],
                                      {async: true});
        Module._free(at);
        if (!ok) return null;
        const w = Module._probe_width(), h = Module._probe_height(), p = Module._probe_pixels();
        let text = "";
        const px = HEAPU8.subarray(p, p + w * h * 4);
        for (let i = 0; i < px.length; i += 32768) text += String.fromCharCode.apply(null, px.subarray(i, i + 32768));
        return {width: w, height: h, hasAlpha: Module._probe_has_alpha(), pixels: btoa(text)};
      })()`);
      const name = path.relative(dataDir, file);
      if (!web) {
        console.log(`${name}: the browser did not decode it  FAIL`);
        failures++;
        continue;
      }
      const pixels = Buffer.from(web.pixels, "base64");
      let worst = 0;
      for (let i = 0; i < pixels.length; i++) worst = Math.max(worst, Math.abs(pixels[i] - native[12 + i]));
      const ok = web.width === width && web.height === height && web.hasAlpha === hasAlpha && worst <= 1;
      console.log(`${name}: ${web.width}x${web.height} alpha ${web.hasAlpha}, largest difference ${worst}` +
                  `${ok ? "" : `  FAIL (native ${width}x${height} alpha ${hasAlpha})`}`);
      if (!ok) failures++;
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(site, {recursive: true, force: true});
  }
  process.exit(failures ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
