// Runs the emscripten build of the sync listing (sync_listing_web.cpp with the
// browser's module player) in node, with music.js and the engine in place of
// the page's:  node listing_driver.mjs WEB_DIR SITE_DIR LISTING_JS MODULE OUT
import { createRequire } from 'module';
import { loadMusicJs, loadWorklet } from './web_site.mjs';

const [webDir, site, listingJs, ...listingArgs] = process.argv.slice(2);
const music = loadMusicJs(webDir);
const { lib } = await loadWorklet(site, 44100);
music.internal.useEngine(lib, await lib.createEngine());
// The emscripten program takes its arguments from process.argv.
process.argv = [process.argv[0], listingJs, ...listingArgs];
createRequire(import.meta.url)(listingJs);
